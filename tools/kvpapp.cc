// kvpapp.cc - the printer application: every queue of the installation (the
// queue database and the printers file) as an IPP Everywhere printer of the
// same name, so that clients print driverless and still reach the printer's
// own features.
//
//   kvpapp [-f] [-p PORT] [-l ADDRESS] [-s DIR] [-L LOGFILE] [-A SERVICE] [-T]
//
//   -f          stay in the foreground (log to standard error unless -L)
//   -p PORT     the IPP and web port (default 8631)
//   -l ADDRESS  listen on this address only (default: every address)
//   -s DIR      state and spool directory (default /var/lib/kvpapp)
//   -L LOGFILE  log file ("-" standard error, "syslog")
//   -A SERVICE  PAM service that authenticates the web pages' administrator
//   -T          no TLS
//
// Each printer announces its PPD, read with the program's own PPD loader:
// page sizes, sources and media types as
// media/media-col, Duplex as sides, OutputBin as output-bin, ColorModel as
// print-color-mode, Resolution as printer-resolution and print-quality, a
// stapling keyword as finishings; every other option of the job as a vendor
// attribute named after its keyword (lower case, words split by '-') with
// its choices (and its PPD labels as the web pages' texts), sent with the
// standard attributes too. The defaults are the PPD's, then the queue's
// saved settings; defaults changed on the web pages are kept in the state
// file.
//
// A job runs through the program's own job stream: its document goes to
// "kprkvxxtty -i FILE" (interface mode, the way the CUPS back end runs it)
// with the job's attributes as the PPD words of OstrelOption_list, so the
// spool sender delivers exactly what the queue sends for those words. While
// the printer does not answer, the printer shows offline, its state message
// says why, and the job waits and is tried again; a job the printer broke
// off is aborted, never completed. A request whose choices a constraint of
// the PPD forbids is refused with client-error-conflicting-attributes
// naming both. A secure job's PIN (job-password) is kept in memory only,
// never as a job attribute.
#include <dlfcn.h>
#include <fcntl.h>
#include <pappl/pappl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/ParsePpd.h"

extern char** environ;

static const char KvpappUsage[] =
    "usage: kvpapp [-f] [-p PORT] [-l ADDRESS] [-s DIR] [-L LOGFILE] [-A SERVICE] [-T]\n";
// The format every document reaches the job stream in; the others are
// filtered to it.
static const char JobFormat[] = "application/postscript";
static const char* const DirectFormats[] = {"application/pdf", "image/jpeg", "image/png", "text/plain"};
// The device scheme of our printers: the job stream delivers, not PAPPL.
static const char DeviceScheme[] = "kvxx";
// Seconds between tries while a printer does not answer.
static const int OfflineRetrySeconds = 5;

// ---------------------------------------------------------------- the model

// One choice of a PPD option and its IPP keyword.
struct Choice {
  std::string Ipp, Ppd, Label;
};

// A PPD option announced as an IPP attribute.
struct Mapped {
  std::string Ipp, Keyword, Label, Default;  // Default: the PPD choice in force
  std::vector<Choice> Choices;
  const Choice* ByIpp(const std::string& v) const {
    for (const auto& c : Choices)
      if (c.Ipp == v) return &c;
    return nullptr;
  }
  const Choice* ByPpd(const std::string& v) const {
    for (const auto& c : Choices)
      if (c.Ppd == v) return &c;
    return nullptr;
  }
};

struct Constraint {
  std::string Key1, Choice1, Key2, Choice2;
};

// What a queue's PPD offers, read once per process.
struct Model {
  std::string Queue, PpdPath, MakeModel;
  Mapped Media, Source, Type, Bin, Color, Res, Staple, Duplex;
  std::vector<Mapped> Vendors;
  std::vector<Constraint> Constraints;
  std::string ColorChoice, GrayChoice;  // ColorModel choices of print-color-mode
  std::vector<std::pair<int, int>> Resolutions;
};

static std::mutex ModelLock;
static std::map<std::string, std::unique_ptr<Model>> Models;

// "BRTonerSave" -> "br-toner-save", "Tray2" -> "tray-2".
std::string IppName(const std::string& Ppd) {
  std::string Out;
  for (size_t i = 0; i < Ppd.size(); i++) {
    unsigned char c = Ppd[i];
    if (!isalnum(c)) {
      if (!Out.empty() && Out.back() != '-') Out += '-';
      continue;
    }
    if (i > 0 && !Out.empty() && Out.back() != '-') {
      unsigned char p = Ppd[i - 1];
      bool NextLower = i + 1 < Ppd.size() && islower((unsigned char)Ppd[i + 1]);
      if ((isupper(c) && (islower(p) || (isupper(p) && NextLower))) || (isdigit(c) && isalpha(p)) ||
          (isalpha(c) && isdigit(p)))
        Out += '-';
    }
    Out += (char)tolower(c);
  }
  while (!Out.empty() && Out.back() == '-') Out.pop_back();
  return Out.empty() ? "x" : Out;
}

// Standard names for the PPD choices that have one.
static std::string StandardChoice(const std::string& Keyword, const std::string& Choice) {
  static const struct {
    const char *pKeyword, *pChoice, *pIpp;
  } Known[] = {
      {"InputSlot", "HCF", "large-capacity"}, {"InputSlot", "MPTray", "by-pass-tray"},
      {"InputSlot", "Manual", "manual"},      {"MediaType", "Plain", "stationery"},
      {"OutputBin", "Standard", "face-down"}, {"OutputBin", "FaceUp", "face-up"},
  };
  for (const auto& k : Known)
    if (Keyword == k.pKeyword && Choice == k.pChoice) return k.pIpp;
  return IppName(Choice);
}

static bool IsOff(const std::string& Choice) {
  return Choice.empty() || strcasecmp(Choice.c_str(), "None") == 0 || strcasecmp(Choice.c_str(), "False") == 0 ||
         strcasecmp(Choice.c_str(), "Off") == 0;
}

// The queue's saved settings: "p <keyword> <choice>" lines of its record.
static std::map<std::string, std::string> SavedSettings(const std::string& Queue) {
  std::map<std::string, std::string> Saved;
  QueDbEntry e;
  memset(&e, 0, sizeof e);
  if (!GetQueDbEntry(&e, Queue.c_str()) || !e.pSettings) return Saved;
  for (const std::string& Line : SplitWords(e.pSettings, "\n")) {
    if (Line.size() > 2 && Line[0] == '.') break;
    std::vector<std::string> w = SplitWords(Line, " \t\r");
    if (w.size() == 3 && w[0] == "p") Saved[w[1]] = w[2];
  }
  PutMem(e.pSettings);
  return Saved;
}

// Runs argv, its standard output collected; exit status or -1.
static int RunCollect(const std::vector<std::string>& Argv, std::string* pOut) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  std::vector<const char*> Args;
  for (const auto& a : Argv) Args.push_back(a.c_str());
  Args.push_back(nullptr);
  pid_t Pid = fork();
  if (Pid < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return -1;
  }
  if (Pid == 0) {
    dup2(Pipe[1], 1);
    close(Pipe[0]);
    close(Pipe[1]);
    int Null = open("/dev/null", O_RDWR);
    if (Null >= 0) dup2(Null, 0);
    execv(Args[0], const_cast<char* const*>(Args.data()));
    _exit(127);
  }
  close(Pipe[1]);
  char Buf[4096];
  ssize_t n;
  while ((n = read(Pipe[0], Buf, sizeof Buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) pOut->append(Buf, n);
  close(Pipe[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The queues kvqadmin lists.
static std::vector<std::string> ListQueues() {
  std::string Out;
  std::vector<std::string> Queues;
  if (RunCollect({std::string(pToolPath) + "/kvqadmin", "-LQ"}, &Out) != 0) return Queues;
  for (const auto& Line : SplitWords(Out, "\n")) {
    std::vector<std::string> w = SplitWords(Line, " \t");
    if (!w.empty()) Queues.push_back(w[0]);
  }
  return Queues;
}

// The PPD file of a queue, as kvqadmin shows it.
static std::string QueuePpd(const std::string& Queue) {
  std::string Out;
  if (RunCollect({std::string(pToolPath) + "/kvqadmin", "-show", Queue}, &Out) != 0) return "";
  static const char Head[] = "PPD file:";
  for (const auto& Line : SplitWords(Out, "\n")) {
    if (Line.compare(0, strlen(Head), Head) != 0) continue;
    std::vector<std::string> w = SplitWords(Line.substr(strlen(Head)), " \t");
    if (w.empty()) return "";
    return w[0][0] == '/' ? w[0] : std::string(pToolPath) + "/ppd/" + w[0];
  }
  return "";
}

// Fills a mapped option from the PPD item; false when it has no choices.
static bool MapItem(const PpdItem* pItem, const std::map<std::string, std::string>& Saved, Mapped* m) {
  m->Keyword = pItem->Name;
  m->Ipp = IppName(pItem->Name);
  m->Label = PlainLabel(pItem);
  std::set<std::string> Seen;
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption& o = pItem->pOptions[i];
    if (!o.Name) continue;
    std::string Ipp = StandardChoice(pItem->Name, o.Name);
    if (!Seen.insert(Ipp).second) continue;
    m->Choices.push_back({Ipp, o.Name, PlainLabel(&o)});
  }
  m->Default = pItem->DefaultOption ? pItem->DefaultOption : "";
  auto s = Saved.find(pItem->Name);
  if (s != Saved.end() && m->ByPpd(s->second)) m->Default = s->second;
  return !m->Choices.empty();
}

// The choice item pKeyword of the loaded PPD, or null.
static const PpdItem* ChoiceItem(const char* pKeyword) {
  const PpdItem* p = FetchPpdItemByName(pKeyword);
  return p && (p->UIType & UITypeChoice) ? p : nullptr;
}

static bool MapOption(const char* pKeyword, const std::map<std::string, std::string>& Saved, Mapped* m) {
  const PpdItem* p = ChoiceItem(pKeyword);
  return p && MapItem(p, Saved, m);
}

// The constraints a node of the PPD places; its choice "" is the whole item
// (any choice but the off one), and so is a constrained item without one.
// A constrained group stands for each of its items.
static void AddConstraints(const PpdNode* pNode, const char* pKeyword, const char* pChoice, Model* m) {
  for (int i = 0; i < pNode->ConstraintCnt; i++) {
    const PpdConstraint& c = pNode->pConstraints[i];
    if (c.pItem && c.pItem->UIType == UITypeGroup) {
      const auto* pGroup = static_cast<const PpdGroup*>(static_cast<const PpdNode*>(c.pItem));
      for (int k = 0; k < pGroup->MemberCnt; k++)
        if (pGroup->pMembers[k]->UIType & UITypeChoice)
          m->Constraints.push_back({pKeyword, pChoice, pGroup->pMembers[k]->Name, ""});
    } else if (c.Keyword) {
      m->Constraints.push_back({pKeyword, pChoice, c.Keyword, c.Option ? c.Option : ""});
    }
  }
}

// Reads the queue's PPD with the program's own loader into a model; null
// with a message when it can't. The loader holds one PPD at a time: the
// table is released again once the model has what it needs.
static Model* LoadModel(const std::string& Queue) {
  std::lock_guard<std::mutex> Guard(ModelLock);
  auto Found = Models.find(Queue);
  if (Found != Models.end()) return Found->second.get();
  auto m = std::make_unique<Model>();
  m->Queue = Queue;
  m->PpdPath = QueuePpd(Queue);
  FreePpdTable();
  if (m->PpdPath.empty() || LoadPpdFile(m->PpdPath.c_str()) != 0) {
    FreePpdTable();
    papplLog(nullptr, PAPPL_LOGLEVEL_ERROR, "queue %s: can't read its PPD file %s", Queue.c_str(),
             m->PpdPath.empty() ? "(none)" : m->PpdPath.c_str());
    return nullptr;
  }
  std::map<std::string, std::string> Saved = SavedSettings(Queue);
  const char* pNick = GetPpdValue("NickName");
  const char* pModel = GetPpdValue("ModelName");
  m->MakeModel = pNick && *pNick ? pNick : pModel && *pModel ? pModel : Queue;

  // Page sizes by their standard names; sizes without one stay out.
  if (MapOption("PageSize", Saved, &m->Media)) {
    std::vector<Choice> Sizes;
    for (const auto& c : m->Media.Choices) {
      pwg_media_t* p = pwgMediaForPPD(c.Ppd.c_str());
      if (p && p->pwg) Sizes.push_back({p->pwg, c.Ppd, c.Label});
    }
    m->Media.Choices = Sizes;
    m->Media.Ipp = "media";
  }
  MapOption("InputSlot", Saved, &m->Source);
  MapOption("MediaType", Saved, &m->Type);
  MapOption("OutputBin", Saved, &m->Bin);
  if (MapOption("Duplex", Saved, &m->Duplex)) {
    std::vector<Choice> Sides;
    for (const auto& c : m->Duplex.Choices) {
      if (IsOff(c.Ppd)) Sides.push_back({"one-sided", c.Ppd, c.Label});
      else if (c.Ppd == "DuplexNoTumble") Sides.push_back({"two-sided-long-edge", c.Ppd, c.Label});
      else if (c.Ppd == "DuplexTumble") Sides.push_back({"two-sided-short-edge", c.Ppd, c.Label});
    }
    m->Duplex.Choices = Sides;
    m->Duplex.Ipp = "sides";
  }
  if (MapOption("ColorModel", Saved, &m->Color)) {
    for (const auto& c : m->Color.Choices) {
      std::string l = c.Ipp;
      if (l.find("gr") == 0 || l.find("mono") != std::string::npos || l == "black" || l == "k")
        m->GrayChoice = c.Ppd;
      else if (m->ColorChoice.empty())
        m->ColorChoice = c.Ppd;
    }
  }
  if (MapOption("Resolution", Saved, &m->Res)) {
    std::vector<Choice> Kept;
    for (const auto& c : m->Res.Choices) {
      int x = 0, y = 0;
      if (sscanf(c.Ppd.c_str(), "%dx%ddpi", &x, &y) != 2) {
        if (sscanf(c.Ppd.c_str(), "%ddpi", &x) != 1) continue;
        y = x;
      }
      if (x <= 0 || y <= 0 || m->Resolutions.size() >= PAPPL_MAX_RESOLUTION) continue;
      m->Resolutions.push_back({x, y});
      Kept.push_back(c);
    }
    m->Res.Choices = Kept;
  }

  // The items in the program's order; the banner copies are the program's
  // own and no job option. Every option a job may choose that has no
  // standard attribute is a vendor attribute; the installable options
  // describe the printer, not a job, and are not announced, but they take
  // part in conflicts as the queue has them. Stapling is the first item
  // whose keyword names it.
  static const char* const Standard[] = {"PageSize", "PageRegion", "InputSlot", "MediaType", "OutputBin",
                                         "Duplex",   "ColorModel", "Resolution"};
  std::vector<Mapped> Installable;
  for (PpdNode* n = WalkPpdTable(UITypeChoice, 0, nullptr); n; n = WalkPpdTable(UITypeChoice, 1, nullptr)) {
    if (n == pBannerPageSizeUI || n == pBannerPageSlotUI) continue;
    const auto* pItem = static_cast<const PpdItem*>(n);
    AddConstraints(pItem, pItem->Name, "", m.get());
    for (int i = 0; i < pItem->OptionCnt; i++)
      AddConstraints(&pItem->pOptions[i], pItem->Name, pItem->pOptions[i].Name, m.get());
    const char* pKey = pItem->Name;
    if (pItem->GroupName && strcasecmp(pItem->GroupName, "InstallableOptions") == 0) {
      Mapped v;
      if (MapItem(pItem, Saved, &v)) {
        v.Ipp.clear();  // not announced
        Installable.push_back(v);
      }
      continue;
    }
    if (m->Staple.Keyword.empty() && strcasestr(pKey, "Staple")) MapItem(pItem, Saved, &m->Staple);
    if (std::any_of(std::begin(Standard), std::end(Standard), [&](const char* s) { return strcmp(s, pKey) == 0; }))
      continue;
    if (m->Vendors.size() >= PAPPL_MAX_VENDOR) {
      papplLog(nullptr, PAPPL_LOGLEVEL_WARN, "queue %s: option %s left out (at most %d vendor attributes)",
               Queue.c_str(), pKey, PAPPL_MAX_VENDOR);
      continue;
    }
    Mapped v;
    if (MapItem(pItem, Saved, &v)) m->Vendors.push_back(v);
  }
  m->Vendors.insert(m->Vendors.end(), Installable.begin(), Installable.end());
  FreePpdTable();
  Model* p = m.get();
  Models[Queue] = std::move(m);
  return p;
}

static Model* ModelOf(pappl_printer_t* p) { return LoadModel(papplPrinterGetName(p)); }

// ---------------------------------------------------------------- choices

// The IPP choices of one job, as far as given.
struct JobChoices {
  std::string Media, Source, Type, Sides, Bin, ColorMode, Quality;
  int Xres = 0, Yres = 0;
  bool Staple = false;
  std::map<std::string, std::string> Vendor;  // IPP name -> IPP value
  std::set<std::string> Given;                // IPP names the job itself set
};

// The PPD words of the choices, keyword -> choice, and for each keyword the
// IPP attribute that chose it. Unknown values are named in *pBad.
static std::map<std::string, std::string> PpdWords(const Model& m, const JobChoices& j,
                                                   std::map<std::string, std::string>* pFrom, std::string* pBad) {
  std::map<std::string, std::string> w;
  auto Put = [&](const Mapped& o, const std::string& Value, const char* pIpp) {
    if (o.Keyword.empty() || Value.empty()) return;
    const Choice* c = o.ByIpp(Value);
    if (!c) {
      if (pBad && pBad->empty()) *pBad = std::string(pIpp) + "=" + Value;
      return;
    }
    w[o.Keyword] = c->Ppd;
    if (pFrom) (*pFrom)[o.Keyword] = std::string(pIpp) + "=" + Value;
  };
  Put(m.Media, j.Media, "media");
  Put(m.Source, j.Source, "media-source");
  Put(m.Type, j.Type, "media-type");
  Put(m.Duplex, j.Sides, "sides");
  Put(m.Bin, j.Bin, "output-bin");
  if (!m.Color.Keyword.empty()) {
    std::string Want = j.ColorMode == "color" ? m.ColorChoice
                       : j.ColorMode == "monochrome" || j.ColorMode == "bi-level" || j.ColorMode == "process-monochrome"
                           ? m.GrayChoice
                           : "";
    if (!Want.empty()) {
      w[m.Color.Keyword] = Want;
      if (pFrom) (*pFrom)[m.Color.Keyword] = "print-color-mode=" + j.ColorMode;
    }
  }
  if (!m.Res.Keyword.empty() && !m.Resolutions.empty()) {
    int Pick = -1;
    for (size_t i = 0; i < m.Resolutions.size(); i++)
      if (m.Resolutions[i].first == j.Xres && m.Resolutions[i].second == j.Yres) Pick = (int)i;
    if (Pick < 0 && j.Quality == "draft") Pick = 0;
    if (Pick < 0 && j.Quality == "high") Pick = (int)m.Resolutions.size() - 1;
    if (Pick >= 0) {
      w[m.Res.Keyword] = m.Res.Choices[Pick].Ppd;
      if (pFrom)
        (*pFrom)[m.Res.Keyword] = j.Xres ? "printer-resolution=" + m.Res.Choices[Pick].Ppd : "print-quality=" + j.Quality;
    }
  }
  for (const auto& v : m.Vendors) {
    if (v.Ipp.empty()) continue;
    auto Found = j.Vendor.find(v.Ipp);
    if (Found != j.Vendor.end()) Put(v, Found->second, v.Ipp.c_str());
  }
  // Stapling asked for by finishings and not placed by the staple option.
  if (j.Staple && !m.Staple.Keyword.empty() && IsOff(w[m.Staple.Keyword]))
    for (const auto& c : m.Staple.Choices)
      if (!IsOff(c.Ppd)) {
        w[m.Staple.Keyword] = c.Ppd;
        if (pFrom) (*pFrom)[m.Staple.Keyword] = "finishings=staple";
        break;
      }
  if (w.count(m.Staple.Keyword) && IsOff(w[m.Staple.Keyword])) w.erase(m.Staple.Keyword);
  return w;
}

// Whether the choice in force for Key meets a constraint's side.
static bool Meets(const std::map<std::string, std::string>& InForce, const std::string& Key,
                  const std::string& Want) {
  auto f = InForce.find(Key);
  if (f == InForce.end()) return false;
  return Want.empty() ? !IsOff(f->second) : f->second == Want;
}

// The first constraint that the job's own choices break: "a=x conflicts
// with b=y", else "". Defaults are what the job does not choose itself.
std::string FindConflict(const Model& m, const std::map<std::string, std::string>& Job,
                         const std::map<std::string, std::string>& From) {
  std::map<std::string, std::string> InForce;
  for (const auto& v : m.Vendors) InForce[v.Keyword] = v.Default;
  for (const Mapped* o : {&m.Media, &m.Source, &m.Type, &m.Duplex, &m.Bin, &m.Color, &m.Res, &m.Staple})
    if (!o->Keyword.empty()) InForce[o->Keyword] = o->Default;
  for (const auto& w : Job) InForce[w.first] = w.second;
  auto Name = [&](const std::string& Key) {
    auto f = From.find(Key);
    return f == From.end() ? "the default " + Key + "=" + InForce[Key] : f->second;
  };
  for (const auto& c : m.Constraints) {
    if (!Job.count(c.Key1) && !Job.count(c.Key2)) continue;
    if (Meets(InForce, c.Key1, c.Choice1) && Meets(InForce, c.Key2, c.Choice2))
      return Name(c.Key1) + " conflicts with " + Name(c.Key2);
  }
  return "";
}

// ---------------------------------------------------------------- PINs

static std::mutex PinLock;
static std::map<std::string, std::string> Pins;  // "<job id>@<printer>" -> PIN

// A new job's PIN moves to memory: the job's attribute keeps only as many
// '*' in its place, so no one reads it back.
static void HidePin(pappl_system_t*, pappl_printer_t*, pappl_job_t* pJob, pappl_event_t Event, void*) {
  if (Event != PAPPL_EVENT_JOB_CREATED || !pJob) return;
  ipp_attribute_t* a = papplJobGetAttribute(pJob, "job-password");
  int Len = 0;
  void* pData = a ? const_cast<void*>(ippGetOctetString(a, 0, &Len)) : nullptr;
  if (!pData || Len <= 0) return;
  std::lock_guard<std::mutex> Guard(PinLock);
  Pins[std::to_string(papplJobGetID(pJob)) + "@" + papplPrinterGetName(papplJobGetPrinter(pJob))] =
      std::string(static_cast<const char*>(pData), Len);
  memset(pData, '*', Len);
}

static std::string TakePin(const std::string& Ref, bool Remove) {
  std::lock_guard<std::mutex> Guard(PinLock);
  auto f = Pins.find(Ref);
  if (f == Pins.end()) return "";
  std::string Pin = f->second;
  if (Remove) Pins.erase(f);
  return Pin;
}

// ---------------------------------------------------------------- IPP requests

static std::string AttrString(ipp_attribute_t* a, const char* pName) {
  if (!a) return "";
  if (ippGetValueTag(a) == IPP_TAG_ENUM || ippGetValueTag(a) == IPP_TAG_INTEGER) {
    const char* p = ippEnumString(pName, ippGetInteger(a, 0));
    return p ? p : "";
  }
  const char* p = ippGetString(a, 0, nullptr);
  return p ? p : "";
}

static std::string AttrString(ipp_t* pIpp, const char* pName) {
  return AttrString(ippFindAttribute(pIpp, pName, IPP_TAG_ZERO), pName);
}

// Finds a job template attribute by name, in a request or in a job.
using AttrFinder = std::function<ipp_attribute_t*(const char*)>;

// The choices a job or a job request gives itself.
static JobChoices OwnChoices(const Model& m, const AttrFinder& Find) {
  JobChoices j;
  auto Take = [&](const char* pName, std::string* pTo) {
    std::string v = AttrString(Find(pName), pName);
    if (!v.empty()) {
      *pTo = v;
      j.Given.insert(pName);
    }
  };
  Take("media", &j.Media);
  ipp_attribute_t* Col = Find("media-col");
  if (Col && ippGetValueTag(Col) == IPP_TAG_BEGIN_COLLECTION) {
    ipp_t* c = ippGetCollection(Col, 0);
    j.Source = AttrString(c, "media-source");
    j.Type = AttrString(c, "media-type");
    ipp_attribute_t* Size = ippFindAttribute(c, "media-size", IPP_TAG_BEGIN_COLLECTION);
    if (Size) {
      ipp_t* s = ippGetCollection(Size, 0);
      pwg_media_t* p = pwgMediaForSize(ippGetInteger(ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER), 0),
                                       ippGetInteger(ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER), 0));
      if (p && p->pwg) j.Media = p->pwg;
    }
    std::string Name = AttrString(c, "media-size-name");
    if (!Name.empty()) j.Media = Name;
  }
  Take("sides", &j.Sides);
  Take("output-bin", &j.Bin);
  Take("print-color-mode", &j.ColorMode);
  Take("print-quality", &j.Quality);
  ipp_attribute_t* Res = Find("printer-resolution");
  if (Res && ippGetValueTag(Res) == IPP_TAG_RESOLUTION) {
    ipp_res_t Units;
    j.Xres = ippGetResolution(Res, 0, &j.Yres, &Units);
  }
  ipp_attribute_t* Fin = Find("finishings");
  if (Fin && ippGetValueTag(Fin) != IPP_TAG_ENUM) Fin = nullptr;
  for (int i = 0; Fin && i < ippGetCount(Fin); i++) {
    int f = ippGetInteger(Fin, i);
    if (f == IPP_FINISHINGS_STAPLE || (f >= IPP_FINISHINGS_STAPLE_TOP_LEFT && f <= IPP_FINISHINGS_STAPLE_DUAL_BOTTOM))
      j.Staple = true;
  }
  for (const auto& v : m.Vendors)
    if (!v.Ipp.empty()) {
      std::string Value = AttrString(Find(v.Ipp.c_str()), v.Ipp.c_str());
      if (!Value.empty()) j.Vendor[v.Ipp] = Value;
    }
  return j;
}

// ---------------------------------------------------------------- jobs

// What each printer that does not answer says of itself, by printer name;
// printer-state-message shows it instead of PAPPL's fixed text.
static std::mutex DownLock;
static std::map<std::string, std::string> DownMessages;

// Marks the printer offline with Message, or back again when it is empty.
static void SetDown(pappl_printer_t* pPrinter, const std::string& Message) {
  {
    std::lock_guard<std::mutex> Guard(DownLock);
    if (Message.empty()) DownMessages.erase(papplPrinterGetName(pPrinter));
    else DownMessages[papplPrinterGetName(pPrinter)] = Message;
  }
  if (Message.empty()) papplPrinterSetReasons(pPrinter, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
  else papplPrinterSetReasons(pPrinter, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
}

static std::string DownMessage(pappl_printer_t* pPrinter) {
  std::lock_guard<std::mutex> Guard(DownLock);
  auto f = DownMessages.find(papplPrinterGetName(pPrinter));
  return f == DownMessages.end() ? "" : f->second;
}

// What a line of the job stream's messages says of the printer.
struct Delivery {
  bool Connecting = false, GaveUp = false;
  std::string Printer, Why;
};

static void NoteLine(pappl_job_t* pJob, const std::string& Line, Delivery* d) {
  static const char Retrying[] = "INFO: printer ";
  static const char GaveUp[] = "ERROR: bsf: printer ";
  static const char NotTaken[] = " did not take job ";
  papplLogJob(pJob, Line.compare(0, 6, "ERROR:") == 0 ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_INFO, "%s",
              Line.c_str());
  if (Line.compare(0, strlen(Retrying), Retrying) == 0 && Line.find(" not responding: ") != std::string::npos) {
    d->Connecting = true;
    SetDown(papplJobGetPrinter(pJob), Line.substr(6));
    papplJobSetMessage(pJob, "%s", Line.substr(6).c_str());
  } else if (Line.compare(0, strlen(GaveUp), GaveUp) == 0) {
    size_t At = Line.find(NotTaken);
    size_t Colon = At == std::string::npos ? At : Line.find(": ", At + strlen(NotTaken));
    if (Colon != std::string::npos) {
      d->GaveUp = true;
      d->Printer = Line.substr(strlen(GaveUp), At - strlen(GaveUp));
      d->Why = Line.substr(Colon + 2);
    }
  }
}

// Runs "kprkvxxtty -i FILE" with the job's environment; its exit status,
// -1 when it could not run.
static int RunJobStream(pappl_job_t* pJob, const std::string& File, const std::vector<std::string>& Env,
                        Delivery* d) {
  std::string Program = std::string(pToolPath) + "/kprkvxxtty";
  std::vector<std::string> EnvStore;
  for (char** e = environ; *e; e++) {
    bool Ours = false;
    for (const auto& Set : Env) Ours |= strncmp(*e, Set.c_str(), Set.find('=') + 1) == 0;
    if (!Ours) EnvStore.push_back(*e);
  }
  for (const auto& e : Env) EnvStore.push_back(e);
  std::vector<const char*> Envp;
  for (const auto& e : EnvStore) Envp.push_back(e.c_str());
  Envp.push_back(nullptr);
  const char* Args[] = {Program.c_str(), "-i", File.c_str(), nullptr};
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return -1;
  pid_t Pid = fork();
  if (Pid < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return -1;
  }
  if (Pid == 0) {
    dup2(Pipe[1], 2);
    int Null = open("/dev/null", O_RDWR);
    if (Null >= 0) {
      dup2(Null, 0);
      dup2(Null, 1);
    }
    execve(Program.c_str(), const_cast<char* const*>(Args), const_cast<char* const*>(Envp.data()));
    _exit(127);
  }
  close(Pipe[1]);
  std::string Pending;
  char Buf[1024];
  bool Stopped = false;
  for (;;) {
    ssize_t n = read(Pipe[0], Buf, sizeof Buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Pending.append(Buf, n);
    size_t Nl;
    while ((Nl = Pending.find('\n')) != std::string::npos) {
      NoteLine(pJob, Pending.substr(0, Nl), d);
      Pending.erase(0, Nl + 1);
    }
    if (!Stopped && papplJobIsCanceled(pJob)) {
      kill(Pid, SIGTERM);
      Stopped = true;
    }
  }
  if (!Pending.empty()) NoteLine(pJob, Pending, d);
  close(Pipe[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

static std::string JobAttr(pappl_job_t* pJob, const char* pName) {
  ipp_attribute_t* a = papplJobGetAttribute(pJob, pName);
  const char* p = a ? ippGetString(a, 0, nullptr) : nullptr;
  return p ? p : "";
}

// The job's choices, defaults included, as PAPPL combined them.
static JobChoices OptionChoices(const Model& m, pappl_job_t* pJob, pappl_pr_options_t* o) {
  JobChoices j;
  j.Media = o->media.size_name;
  j.Source = o->media.source;
  j.Type = o->media.type;
  j.Sides = o->sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? "two-sided-long-edge"
            : o->sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? "two-sided-short-edge"
                                                           : "one-sided";
  j.Bin = o->output_bin;
  j.ColorMode = o->print_color_mode == PAPPL_COLOR_MODE_COLOR ? "color"
                : o->print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "monochrome"
                                                                   : "";
  // The resolution the job asked for, by itself or by quality, else the
  // printer's default (PAPPL derives one from the quality).
  ipp_attribute_t* Res = papplJobGetAttribute(pJob, "printer-resolution");
  if (Res) {
    ipp_res_t Units;
    j.Xres = ippGetResolution(Res, 0, &j.Yres, &Units);
  } else if (ipp_attribute_t* q = papplJobGetAttribute(pJob, "print-quality")) {
    j.Quality = ippEnumString("print-quality", ippGetInteger(q, 0));
  }
  if (!j.Xres && (j.Quality.empty() || j.Quality == "normal")) {
    pappl_pr_driver_data_t d;
    papplPrinterGetDriverData(papplJobGetPrinter(pJob), &d);
    j.Xres = d.x_default;
    j.Yres = d.y_default;
  }
  j.Staple = (o->finishings & PAPPL_FINISHINGS_STAPLE) != 0;
  for (int i = 0; i < o->num_vendor; i++) j.Vendor[o->vendor[i].name] = o->vendor[i].value;
  // A vendor value the job gave itself wins over the printer's default.
  for (const auto& v : m.Vendors)
    if (!v.Ipp.empty()) {
      std::string Value = JobAttr(pJob, v.Ipp.c_str());
      if (!Value.empty()) j.Vendor[v.Ipp] = Value;
    }
  return j;
}

// Prints one document file through the job stream: waits while the printer
// does not answer, fails when it broke the job off.
static bool PrintThroughStream(pappl_job_t* pJob, const std::string& File) {
  pappl_printer_t* pPrinter = papplJobGetPrinter(pJob);
  Model* m = ModelOf(pPrinter);
  if (!m) {
    papplJobSetMessage(pJob, "The queue's PPD file can't be read.");
    return false;
  }
  // Choices of the job's own that the PPD rules out together: refused.
  std::map<std::string, std::string> From;
  AttrFinder Find = [pJob](const char* pName) { return papplJobGetAttribute(pJob, pName); };
  std::string Conflict = FindConflict(*m, PpdWords(*m, OwnChoices(*m, Find), &From, nullptr), From);
  if (!Conflict.empty()) {
    papplJobSetMessage(pJob, "client-error-conflicting-attributes: %s.", Conflict.c_str());
    papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "refused: %s", Conflict.c_str());
    return false;
  }
  pappl_pr_options_t* o = papplJobCreatePrintOptions(pJob, 0, true);
  JobChoices j = OptionChoices(*m, pJob, o);
  int Copies = o->copies > 0 ? o->copies : 1;
  papplJobDeletePrintOptions(o);
  std::string Bad;
  std::map<std::string, std::string> Words = PpdWords(*m, j, nullptr, &Bad);
  if (!Bad.empty()) papplLogJob(pJob, PAPPL_LOGLEVEL_WARN, "%s: no such choice in the PPD, left out", Bad.c_str());
  std::string Options;
  for (const auto& w : Words) Options += (Options.empty() ? "" : " ") + w.first + "=" + w.second;
  std::string Ref = std::to_string(papplJobGetID(pJob)) + "@" + m->Queue;
  std::string Pin = TakePin(Ref, false);
  if (!Pin.empty()) Options += " Secure=" + Pin;

  const char* pUser = papplJobGetUsername(pJob);
  std::string Host = JobAttr(pJob, "job-originating-host-name");
  std::string Name = papplJobGetName(pJob) ? papplJobGetName(pJob) : "";
  std::vector<std::string> Env = {
      "OstrelPrinter=" + m->Queue,
      "OstrelRequest_id=" + std::to_string(papplJobGetID(pJob)),
      "OstrelUser_name=" + std::string(pUser && *pUser ? pUser : "guest") + "@" + (Host.empty() ? "localhost" : Host),
      "OstrelTitle=" + Name,
      "OstrelJob_name=" + (Name.empty() ? std::string("untitled") : Name),
      "OstrelCopies=" + std::to_string(Copies),
      "OstrelOption_list=" + Options,
  };
  papplLogJob(pJob, PAPPL_LOGLEVEL_INFO, "queue %s, options %s", m->Queue.c_str(),
              Pin.empty() ? Options.c_str() : "(with a PIN, not logged)");
  for (;;) {
    Delivery d;
    int Status = RunJobStream(pJob, File, Env, &d);
    if (Status == 0) {
      if (d.Connecting) SetDown(pPrinter, "");
      TakePin(Ref, true);
      papplJobSetMessage(pJob, "Printed.");
      return true;
    }
    if (papplJobIsCanceled(pJob)) break;
    if (d.Connecting && d.GaveUp) {
      // The printer never answered: nothing went out, so the whole job
      // goes again once it is back.
      std::string Why = "printer " + d.Printer + " not responding: " + d.Why + "; tried again in " +
                        std::to_string(OfflineRetrySeconds) + " seconds";
      SetDown(pPrinter, Why);
      papplJobSetMessage(pJob, "%s", Why.c_str());
      for (int i = 0; i < OfflineRetrySeconds * 10 && !papplJobIsCanceled(pJob); i++) usleep(100000);
      if (papplJobIsCanceled(pJob)) break;
      continue;
    }
    papplJobSetMessage(pJob, "The job was not printed (status %d).", Status);
    break;
  }
  SetDown(pPrinter, "");
  TakePin(Ref, true);
  return false;
}

// ---------------------------------------------------------------- requests

// PAPPL 1.3 has no callback between reading a printer's request and acting
// on it (its operation callback sees only the operations it does not know),
// so the application takes the library's own dispatch of printer requests:
// the dynamic linker binds PAPPL's call to this definition, which checks the
// request and then hands it to PAPPL's. Should a PAPPL bind the call inside
// itself, this is never reached: jobs then still stop at the conflict, only
// after being accepted (PrintThroughStream), and the rest is PAPPL's plain
// behaviour.
using ProcessIpp = void (*)(pappl_client_t*);
static ProcessIpp PapplProcessIpp() {
  static ProcessIpp Real = reinterpret_cast<ProcessIpp>(dlsym(RTLD_NEXT, "_papplPrinterProcessIPP"));
  return Real;
}

// The conflict between the request's own choices, "" when none.
static std::string RequestConflict(pappl_client_t* pClient, pappl_printer_t* pPrinter) {
  Model* m = ModelOf(pPrinter);
  if (!m) return "";
  ipp_t* pRequest = papplClientGetRequest(pClient);
  AttrFinder Find = [pRequest](const char* pName) { return ippFindAttribute(pRequest, pName, IPP_TAG_ZERO); };
  std::map<std::string, std::string> From;
  return FindConflict(*m, PpdWords(*m, OwnChoices(*m, Find), &From, nullptr), From);
}

// Get-Printer-Attributes for "all" or "printer-description" names only
// the standard attributes; the vendor ones of the printer join them.
static void AskVendorAttributes(pappl_client_t* pClient, pappl_printer_t* pPrinter) {
  ipp_t* pRequest = papplClientGetRequest(pClient);
  ipp_attribute_t* a = ippFindAttribute(pRequest, "requested-attributes", IPP_TAG_KEYWORD);
  Model* m = ModelOf(pPrinter);
  if (!a || !m || (ippGetCount(a) == 1 && strcmp(ippGetString(a, 0, nullptr), "all") == 0)) return;
  if (!ippContainsString(a, "all") && !ippContainsString(a, "printer-description")) return;
  for (const auto& v : m->Vendors) {
    if (v.Ipp.empty()) continue;
    for (const char* pEnd : {"-default", "-supported"})
      if (!ippContainsString(a, (v.Ipp + pEnd).c_str()))
        ippSetString(pRequest, &a, ippGetCount(a), (v.Ipp + pEnd).c_str());
  }
}

// A printer that does not answer says why in printer-state-message.
static void ShowDown(pappl_client_t* pClient, pappl_printer_t* pPrinter) {
  std::string Message = DownMessage(pPrinter);
  if (Message.empty()) return;
  ipp_t* pResponse = papplClientRespondIPP(pClient, IPP_STATUS_OK, nullptr);
  // PAPPL's text is a constant the response only points to: replaced by a
  // copy of ours.
  ipp_attribute_t* a = ippFindAttribute(pResponse, "printer-state-message", IPP_TAG_TEXT);
  if (!a) return;
  ippDeleteAttribute(pResponse, a);
  ippAddString(pResponse, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, Message.c_str());
}

extern "C" __attribute__((visibility("default"))) void _papplPrinterProcessIPP(pappl_client_t* pClient) {
  ProcessIpp Real = PapplProcessIpp();
  pappl_printer_t* pPrinter = papplClientGetPrinter(pClient);
  if (!Real) {
    papplClientRespondIPP(pClient, IPP_STATUS_ERROR_INTERNAL, "The printer requests can't be handled.");
    return;
  }
  if (!pPrinter) return Real(pClient);
  switch (papplClientGetOperation(pClient)) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_VALIDATE_JOB: {
      std::string Conflict = RequestConflict(pClient, pPrinter);
      if (Conflict.empty()) break;
      // The document of a Print-Job is read and dropped before the answer.
      http_t* pHttp = papplClientGetHTTP(pClient);
      char Buf[8192];
      if (httpGetState(pHttp) == HTTP_STATE_POST_RECV)
        while (httpRead2(pHttp, Buf, sizeof Buf) > 0) {
        }
      papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_INFO, "%s refused: %s", ippOpString(papplClientGetOperation(pClient)),
                      Conflict.c_str());
      papplClientRespondIPP(pClient, IPP_STATUS_ERROR_CONFLICTING, "Conflicting attributes: %s.", Conflict.c_str());
      return;
    }
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
      AskVendorAttributes(pClient, pPrinter);
      Real(pClient);
      ShowDown(pClient, pPrinter);
      return;
    default: break;
  }
  Real(pClient);
}

// The printer-specific format, and the documents filtered to it.
// A job canceled before it started has no document file any more.
static bool PrintJobFile(pappl_job_t* pJob) {
  const char* pFile = papplJobGetFilename(pJob);
  return pFile && PrintThroughStream(pJob, pFile);
}

static bool PrintFile(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*) { return PrintJobFile(pJob); }

static bool FilterDocument(pappl_job_t* pJob, pappl_device_t*, void*) { return PrintJobFile(pJob); }

// Raster documents become a PostScript image per page.
struct RasterJob {
  FILE* pOut = nullptr;
  std::string Path;
};

static bool RasterStartJob(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*) {
  auto r = new RasterJob;
  char Name[1024];
  int Fd = papplJobOpenFile(pJob, Name, sizeof Name, nullptr, "ps", "w");
  if (Fd < 0 || !(r->pOut = fdopen(Fd, "w"))) {
    if (Fd >= 0) close(Fd);
    delete r;
    papplLogJob(pJob, PAPPL_LOGLEVEL_ERROR, "can't create the page file: %s", strerror(errno));
    return false;
  }
  r->Path = Name;
  fputs("%!PS-Adobe-3.0\n%%Creator: kvpapp\n%%EndComments\n", r->pOut);
  papplJobSetData(pJob, r);
  return true;
}

static bool RasterStartPage(pappl_job_t* pJob, pappl_pr_options_t* o, pappl_device_t*, unsigned Page) {
  auto r = static_cast<RasterJob*>(papplJobGetData(pJob));
  if (!r) return false;
  const auto& h = o->header;
  int Colors = h.cupsColorSpace == CUPS_CSPACE_SRGB || h.cupsColorSpace == CUPS_CSPACE_RGB ||
                       h.cupsColorSpace == CUPS_CSPACE_ADOBERGB
                   ? 3
                   : 1;
  bool Black = h.cupsColorSpace == CUPS_CSPACE_K;
  fprintf(r->pOut,
          "%%%%Page: %u %u\nsave\n/DeviceGray setcolorspace %s\n0 0 translate %g %g scale\n"
          "<< /ImageType 1 /Width %u /Height %u /BitsPerComponent %u /Decode [%s]\n"
          "/ImageMatrix [%u 0 0 -%u 0 %u] /DataSource currentfile /ASCIIHexDecode filter >> image\n",
          Page + 1, Page + 1, Colors == 3 ? "/DeviceRGB setcolorspace" : "", (double)h.cupsPageSize[0], (double)h.cupsPageSize[1],
          h.cupsWidth, h.cupsHeight, h.cupsBitsPerColor, Colors == 3 ? "0 1 0 1 0 1" : Black ? "1 0" : "0 1",
          h.cupsWidth, h.cupsHeight, h.cupsHeight);
  return true;
}

static bool RasterWriteLine(pappl_job_t* pJob, pappl_pr_options_t* o, pappl_device_t*, unsigned,
                            const unsigned char* pLine) {
  auto r = static_cast<RasterJob*>(papplJobGetData(pJob));
  if (!r) return false;
  static const char Hex[] = "0123456789abcdef";
  std::string Out;
  Out.reserve(o->header.cupsBytesPerLine * 2 + 2);
  for (unsigned i = 0; i < o->header.cupsBytesPerLine; i++) {
    Out += Hex[pLine[i] >> 4];
    Out += Hex[pLine[i] & 15];
  }
  Out += '\n';
  return fwrite(Out.data(), 1, Out.size(), r->pOut) == Out.size();
}

static bool RasterEndPage(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*, unsigned) {
  auto r = static_cast<RasterJob*>(papplJobGetData(pJob));
  if (!r) return false;
  fputs(">\nrestore showpage\n", r->pOut);
  return true;
}

static bool RasterEndJob(pappl_job_t* pJob, pappl_pr_options_t*, pappl_device_t*) {
  auto r = static_cast<RasterJob*>(papplJobGetData(pJob));
  if (!r) return false;
  papplJobSetData(pJob, nullptr);
  fputs("%%EOF\n", r->pOut);
  bool Written = fclose(r->pOut) == 0;
  bool Ok = Written && PrintThroughStream(pJob, r->Path);
  unlink(r->Path.c_str());
  delete r;
  return Ok;
}

// ---------------------------------------------------------------- drivers

static bool DeviceOpen(pappl_device_t*, const char*, const char*) { return true; }
static void DeviceClose(pappl_device_t*) {}
static ssize_t DeviceWrite(pappl_device_t*, const void*, size_t Bytes) { return (ssize_t)Bytes; }
static bool DeviceList(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) { return false; }

static void AddKeywords(ipp_t* pAttrs, const std::string& Name, const std::vector<Choice>& Choices) {
  std::vector<const char*> v;
  for (const auto& c : Choices) v.push_back(c.Ipp.c_str());
  ippAddStrings(pAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, Name.c_str(), (int)v.size(), nullptr, v.data());
}

// Identify-Printer: the printer is far away; the request is logged.
static void Identify(pappl_printer_t* pPrinter, pappl_identify_actions_t, const char* pMessage) {
  papplLogPrinter(pPrinter, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", pMessage ? pMessage : "");
}

// Fills a printer's data from its queue's PPD; the driver name is the queue.
static bool Driver(pappl_system_t*, const char* pDriver, const char*, const char*, pappl_pr_driver_data_t* d,
                   ipp_t** ppAttrs, void*) {
  Model* m = LoadModel(pDriver);
  if (!m) return false;
  d->printfile_cb = PrintFile;
  d->rstartjob_cb = RasterStartJob;
  d->rstartpage_cb = RasterStartPage;
  d->rwriteline_cb = RasterWriteLine;
  d->rendpage_cb = RasterEndPage;
  d->rendjob_cb = RasterEndJob;
  d->format = JobFormat;
  snprintf(d->make_and_model, sizeof d->make_and_model, "%s", m->MakeModel.c_str());
  d->ppm = 20;
  d->kind = PAPPL_KIND_DOCUMENT;
  d->orient_default = IPP_ORIENT_PORTRAIT;
  d->identify_cb = Identify;
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  d->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  d->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  if (!m->ColorChoice.empty() && !m->GrayChoice.empty()) {
    d->raster_types |= PAPPL_PWG_RASTER_TYPE_SRGB_8;
    d->color_supported |= PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_AUTO;
    d->ppm_color = d->ppm;
    d->color_default = m->Color.Default == m->GrayChoice ? PAPPL_COLOR_MODE_MONOCHROME : PAPPL_COLOR_MODE_COLOR;
  }
  d->num_resolution = 0;
  for (size_t i = 0; i < m->Resolutions.size(); i++) {
    d->x_resolution[i] = m->Resolutions[i].first;
    d->y_resolution[i] = m->Resolutions[i].second;
    d->num_resolution++;
    if (m->Res.Choices[i].Ppd == m->Res.Default) {
      d->x_default = m->Resolutions[i].first;
      d->y_default = m->Resolutions[i].second;
    }
  }
  if (!d->num_resolution) {
    d->num_resolution = 1;
    d->x_resolution[0] = d->y_resolution[0] = 300;
  }
  if (!d->x_default) {
    d->x_default = d->x_resolution[0];
    d->y_default = d->y_resolution[0];
  }
  d->sides_supported = PAPPL_SIDES_ONE_SIDED;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  if (m->Duplex.Choices.size() > 1) {
    d->duplex = PAPPL_DUPLEX_NORMAL;
    for (const auto& c : m->Duplex.Choices) {
      pappl_sides_t s = c.Ipp == "two-sided-long-edge"    ? PAPPL_SIDES_TWO_SIDED_LONG_EDGE
                        : c.Ipp == "two-sided-short-edge" ? PAPPL_SIDES_TWO_SIDED_SHORT_EDGE
                                                          : PAPPL_SIDES_ONE_SIDED;
      d->sides_supported |= s;
      if (c.Ppd == m->Duplex.Default) d->sides_default = s;
    }
  }
  if (!m->Staple.Keyword.empty()) d->finishings = PAPPL_FINISHINGS_STAPLE;
  d->left_right = 423;
  d->bottom_top = 423;
  d->num_media = 0;
  for (const auto& c : m->Media.Choices)
    if (d->num_media < PAPPL_MAX_MEDIA) d->media[d->num_media++] = c.Ipp.c_str();
  d->num_source = 0;
  for (const auto& c : m->Source.Choices)
    if (d->num_source < PAPPL_MAX_SOURCE) d->source[d->num_source++] = c.Ipp.c_str();
  if (!d->num_source) d->source[d->num_source++] = "auto";
  d->num_type = 0;
  for (const auto& c : m->Type.Choices)
    if (d->num_type < PAPPL_MAX_TYPE) d->type[d->num_type++] = c.Ipp.c_str();
  d->num_bin = 0;
  for (const auto& c : m->Bin.Choices) {
    if (d->num_bin >= PAPPL_MAX_BIN) break;
    if (c.Ppd == m->Bin.Default) d->bin_default = d->num_bin;
    d->bin[d->num_bin++] = c.Ipp.c_str();
  }
  // The default medium, and the same ready in every source.
  const Choice* Size = m->Media.ByPpd(m->Media.Default);
  if (!Size && !m->Media.Choices.empty()) Size = &m->Media.Choices[0];
  pwg_media_t* p = pwgMediaForPWG(Size ? Size->Ipp.c_str() : "na_letter_8.5x11in");
  const Choice* Src = m->Source.ByPpd(m->Source.Default);
  const Choice* Type = m->Type.ByPpd(m->Type.Default);
  pappl_media_col_t Col;
  memset(&Col, 0, sizeof Col);
  snprintf(Col.size_name, sizeof Col.size_name, "%s", p ? p->pwg : "na_letter_8.5x11in");
  Col.size_width = p ? p->width : 21590;
  Col.size_length = p ? p->length : 27940;
  Col.left_margin = Col.right_margin = d->left_right;
  Col.top_margin = Col.bottom_margin = d->bottom_top;
  snprintf(Col.type, sizeof Col.type, "%s", Type ? Type->Ipp.c_str() : d->num_type ? d->type[0] : "stationery");
  for (int i = 0; i < d->num_source; i++) {
    d->media_ready[i] = Col;
    snprintf(d->media_ready[i].source, sizeof Col.source, "%s", d->source[i]);
  }
  d->media_default = Col;
  snprintf(d->media_default.source, sizeof Col.source, "%s", Src ? Src->Ipp.c_str() : d->source[0]);

  // The other options of the job.
  *ppAttrs = ippNew();
  d->num_vendor = 0;
  for (const auto& v : m->Vendors) {
    if (v.Ipp.empty() || d->num_vendor >= PAPPL_MAX_VENDOR) continue;
    d->vendor[d->num_vendor++] = v.Ipp.c_str();
    AddKeywords(*ppAttrs, v.Ipp + "-supported", v.Choices);
    const Choice* Def = v.ByPpd(v.Default);
    ippAddString(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (v.Ipp + "-default").c_str(), nullptr,
                 Def ? Def->Ipp.c_str() : v.Choices[0].Ipp.c_str());
  }
  static const char* const Overrides[] = {"document-number", "document-numbers", "pages"};
  ippAddStrings(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 3, nullptr, Overrides);
  ippAddBoolean(*ppAttrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  // A secure job's PIN.
  ippAddInteger(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported", 8);
  ippAddString(*ppAttrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported", nullptr, "none");
  return true;
}

// ---------------------------------------------------------------- main

// The toner, its level unknown: the printer reports none to us.
static void SetSupplies(pappl_printer_t* pPrinter, void*) {
  pappl_supply_t s;
  memset(&s, 0, sizeof s);
  s.color = PAPPL_SUPPLY_COLOR_BLACK;
  snprintf(s.description, sizeof s.description, "Toner");
  s.is_consumed = true;
  s.level = -1;
  s.type = PAPPL_SUPPLY_TYPE_TONER;
  papplPrinterSetSupplies(pPrinter, 1, &s);
}

// A string of a strings file, quoted.
static std::string Quoted(const std::string& Text) {
  std::string Out = "\"";
  for (char c : Text) {
    if (c == '"' || c == '\\') Out += '\\';
    Out += c == '\n' ? ' ' : c;
  }
  return Out + "\"";
}

// The PPD's labels of the vendor attributes and their choices, as PAPPL
// localises them ("name" and "name.choice"), for the web pages and the
// clients that read printer-strings-uri. The labels stand as the PPD gives
// them, in English.
static std::string VendorStrings() {
  std::string Out;
  std::set<std::string> Done;
  std::lock_guard<std::mutex> Guard(ModelLock);
  for (const auto& q : Models)
    for (const auto& v : q.second->Vendors) {
      if (v.Ipp.empty()) continue;
      if (!v.Label.empty() && Done.insert(v.Ipp).second) Out += Quoted(v.Ipp) + " = " + Quoted(v.Label) + ";\n";
      for (const auto& c : v.Choices) {
        std::string Key = v.Ipp + "." + c.Ipp;
        if (!c.Label.empty() && Done.insert(Key).second) Out += Quoted(Key) + " = " + Quoted(c.Label) + ";\n";
      }
    }
  return Out;
}

static pappl_system_t* pSystem;
static std::string StateFile;

static bool SaveState(pappl_system_t* s, void*) { return papplSystemSaveState(s, StateFile.c_str()); }

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvpapp");
  ToolHelpOrVersion(argc, argv, "kvpapp", KvpappUsage);
  bool Foreground = false, NoTls = false;
  int Port = 8631;
  std::string Listen, Dir = "/var/lib/kvpapp", LogFile, AuthService;
  int c;
  while ((c = getopt(argc, argv, "fp:l:s:L:A:T")) != -1) {
    switch (c) {
      case 'f': Foreground = true; break;
      case 'p': Port = atoi(optarg); break;
      case 'l': Listen = optarg; break;
      case 's': Dir = optarg; break;
      case 'L': LogFile = optarg; break;
      case 'A': AuthService = optarg; break;
      case 'T': NoTls = true; break;
      default: fputs(KvpappUsage, stderr); return 2;
    }
  }
  if (optind != argc || Port <= 0 || Port > 65535) {
    fputs(KvpappUsage, stderr);
    return 2;
  }
  pToolPath = GetToolPath(argv[0]);
  if (!pToolPath) {
    fprintf(stderr, "kvpapp: can't find the tool directory\n");
    return 1;
  }
  if (mkdir(Dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "kvpapp: can't create %s: %s\n", Dir.c_str(), strerror(errno));
    return 1;
  }
  std::string Spool = Dir + "/spool";
  if (mkdir(Spool.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "kvpapp: can't create %s: %s\n", Spool.c_str(), strerror(errno));
    return 1;
  }
  StateFile = Dir + "/kvpapp.state";
  if (LogFile.empty()) LogFile = Foreground ? "-" : "syslog";

  std::vector<std::string> Queues = ListQueues();
  if (Queues.empty()) {
    fprintf(stderr, "kvpapp: no queues in the tool directory %s (kvqadmin -LQ)\n", pToolPath);
    return 1;
  }
  if (!Foreground) {
    pid_t Pid = fork();
    if (Pid < 0) {
      fprintf(stderr, "kvpapp: can't fork: %s\n", strerror(errno));
      return 1;
    }
    if (Pid > 0) return 0;
    setsid();
    int Null = open("/dev/null", O_RDWR);
    if (Null >= 0) {
      dup2(Null, 0);
      dup2(Null, 1);
      dup2(Null, 2);
    }
  }

  pappl_soptions_t Options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                             PAPPL_SOPTIONS_WEB_SECURITY;
  if (NoTls) Options |= PAPPL_SOPTIONS_NO_TLS;
  pSystem = papplSystemCreate(Options, "kvxx printers", Port, "_print,_universal", Spool.c_str(), LogFile.c_str(),
                              PAPPL_LOGLEVEL_INFO, AuthService.empty() ? nullptr : AuthService.c_str(), false);
  if (!pSystem) {
    fprintf(stderr, "kvpapp: can't set up the printer application\n");
    return 1;
  }
  if (!papplSystemAddListeners(pSystem, Listen.empty() ? nullptr : Listen.c_str())) {
    fprintf(stderr, "kvpapp: can't listen on port %d: %s\n", Port, strerror(errno));
    papplSystemDelete(pSystem);
    return 1;
  }
  papplDeviceAddScheme(DeviceScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, DeviceList, DeviceOpen, DeviceClose, nullptr,
                       DeviceWrite, nullptr, nullptr);
  std::vector<pappl_pr_driver_t> Drivers;
  std::vector<std::string> Descriptions;
  Descriptions.reserve(Queues.size());
  for (const auto& q : Queues) Descriptions.push_back("queue " + q);
  for (size_t i = 0; i < Queues.size(); i++)
    Drivers.push_back({Queues[i].c_str(), Descriptions[i].c_str(), nullptr, nullptr});
  papplSystemSetPrinterDrivers(pSystem, (int)Drivers.size(), Drivers.data(), nullptr, nullptr, Driver, nullptr);
  for (const char* pType : DirectFormats) papplSystemAddMIMEFilter(pSystem, pType, JobFormat, FilterDocument, nullptr);
  papplSystemSetEventCallback(pSystem, HidePin, nullptr);
  papplSystemSetFooterHTML(pSystem, "kvxx printers");

  // Printers kept from the last run, then one for each queue still missing.
  papplSystemLoadState(pSystem, StateFile.c_str());
  for (const auto& q : Queues) {
    if (papplSystemFindPrinter(pSystem, ("/ipp/print/" + q).c_str(), 0, nullptr)) continue;
    if (!LoadModel(q)) continue;
    std::string Uri = std::string(DeviceScheme) + ":/" + q;
    if (!papplPrinterCreate(pSystem, 0, q.c_str(), q.c_str(), "MFG:kvxx;MDL:queue;", Uri.c_str()))
      fprintf(stderr, "kvpapp: can't create the printer %s: %s\n", q.c_str(), strerror(errno));
  }
  static const std::string Strings = VendorStrings();
  papplSystemAddStringsData(pSystem, "/kvpapp-en.strings", "en", Strings.c_str());
  papplSystemIteratePrinters(pSystem, SetSupplies, nullptr);
  papplSystemSetSaveCallback(pSystem, SaveState, nullptr);
  signal(SIGPIPE, SIG_IGN);
  papplSystemRun(pSystem);
  papplSystemDelete(pSystem);
  return 0;
}
