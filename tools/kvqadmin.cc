// kvqadmin.cc - queue administration for the tool directory: lists the
// queues (-LQ, the form the print program reads), adds or replaces, shows and
// deletes a queue of the queue database "que", shows or sets the default
// queue, and sets up a queue's printer directory below the spool root.
// Queue database changes are made in memory and written with one replace of
// the database file, so a failed write leaves the database as it was.
//
// Conventions shared by the companion tools: messages start with
// "kvqadmin: "; a refused command line names the bad argument in one line,
// then prints the usage text, and exits 2; a failure exits 1. Flags may come
// before or after the verb.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "common/utils.h"

static const char UsageText[] =
    "Usage: kvqadmin -LQ\n"
    "       kvqadmin -add <queue> -printer <host|device> -lprq <lpr queue> -ppd <file>\n"
    "                -conn <0-4> [-banner <n>] [-lpd <n>] [-features <n>]\n"
    "                [-psname <name>] [-default] [-confirm-device]\n"
    "       kvqadmin -delete <queue>\n"
    "       kvqadmin -show <queue>\n"
    "       kvqadmin -default [<queue>]\n"
    "       kvqadmin -spooldir <queue>|<directory>\n"
    "       kvqadmin -sample\n"
    "       kvqadmin -cupsbackend [-remove] [<CUPS server bin directory>]\n"
    "       kvqadmin -cupsadd <queue> [-shared]\n"
    "       kvqadmin -cupsdel <queue>\n"
    "       kvqadmin -lprngadd <queue>\n"
    "       kvqadmin -lprngdel <queue>\n"
    "\n"
    "  -LQ       list the queues, one per line: queue name, then printer\n"
    "  -add      add a queue, or replace the description of an existing one\n"
    "            (its saved settings and profiles are kept), and set up its\n"
    "            printer directory\n"
    "    -printer   host name or address of the printer, or its device path\n"
    "               (a device path needs connection type 2 or 4 and -lpd 0)\n"
    "    -lprq      the printer's own LPD queue\n"
    "    -ppd       PPD file name in the ppd directory of the tool directory\n"
    "    -conn      connection type: 0 NIS, 1 SERVER, 2 DIRECT, 3 NIS, 4 DIRECT\n"
    "    -banner    non-zero: banner page at the start (default 0)\n"
    "    -lpd       non-zero: the printer is reached through LPD; also shows\n"
    "               the print dialog (default 0)\n"
    "    -features  non-zero: jobs get printer feature code (default 1)\n"
    "    -psname    the printer's PostScript name (kept per printer)\n"
    "    -default   make the queue the default queue\n"
    "    -confirm-device  accept a device path that is not a character device\n"
    "  -delete   delete a queue with its saved settings and profiles, and its\n"
    "            CUPS queue or LPRng printcap entry when the tool directory's\n"
    "            spooler has one of ours (one not ours is named and stays)\n"
    "  -show     show a queue and where it is defined\n"
    "  -default  show the default queue the print program uses and where it\n"
    "            comes from, or make <queue> the default\n"
    "  -spooldir create or repair the printer directory of a queue (or the\n"
    "            directory given): owned by the spooler's user, writable by\n"
    "            every user who prints, jobs safe from other users\n"
    "  -sample   add the sample installation's queues ostrel and mono (and the\n"
    "            default queue when there is none) to the queue database\n"
    "  -cupsbackend  install CUPS's back end kvxx and filter kvxxpass for this\n"
    "            tool directory; with -remove take them out again (refused\n"
    "            while a CUPS queue uses them)\n"
    "  -cupsadd  register the queue in CUPS (device kvxx:/<queue>); -shared\n"
    "            shares it with other machines (CUPS's printer sharing)\n"
    "  -cupsdel  remove the queue from CUPS\n"
    "  -lprngadd enter the queue in LPRng's printcap with the input filter\n"
    "            kvlprng, mark the tool directory as LPRng's (.kv_cfg: LPRng and\n"
    "            LPRng's user as SpoolUser=) and set up the printer directory;\n"
    "            refused unless LPRng's lpd is the installed spooler\n"
    "  -lprngdel remove the queue's entry from LPRng's printcap\n";

static const char* const ConnTypeNames[] = {"NIS", "SERVER", "DIRECT", "NIS", "DIRECT"};

// A printer directory: everybody may add jobs, nobody may remove or rename
// another user's files (the sticky bit), as in /tmp. The job number file is
// rewritten by every job.
static const mode_t PrinterDirMode = 01777;
static const mode_t JobNumberFileMode = 0666;
// The spool root and the directories above a printer directory.
static const mode_t SpoolRootMode = 0755;

// The count record of a printer that is new: its first four bytes.
static const char NewCountPrefix[] = "0001";

// ------------------------------------------------------------ messages

// "kvqadmin: <message>\n" on stderr.
static void SayV(const char* pFormat, va_list Args) {
  fputs("kvqadmin: ", stderr);
  vfprintf(stderr, pFormat, Args);
  fputc('\n', stderr);
}

static void Say(const char* pFormat, ...) KV_PRINTF(1, 2);
static void Say(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  SayV(pFormat, Args);
  va_end(Args);
}

// The message, then exit 1.
[[noreturn]] static void Fail(const char* pFormat, ...) KV_PRINTF(1, 2);
[[noreturn]] static void Fail(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  SayV(pFormat, Args);
  va_end(Args);
  exit(KvExitToolFailed);
}

// The refused argument in one line, the usage text, exit 2.
[[noreturn]] static void UsageError(const char* pFormat, ...) KV_PRINTF(1, 2);
[[noreturn]] static void UsageError(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  SayV(pFormat, Args);
  va_end(Args);
  fputs(UsageText, stderr);
  exit(KvExitToolUsage);
}

// ------------------------------------------------------- the command line

// The parsed command line: one verb with its operands, and the flags.
struct Request {
  std::string Verb;
  std::vector<std::string> Operands;
  std::string Printer, Lprq, Ppd, Conn, PSName;
  std::string Banner = "0", Lpd = "0", Features = "1";
  bool HasPrinter = false, HasLprq = false, HasPpd = false, HasConn = false, HasPSName = false;
  bool MakeDefault = false, ConfirmDevice = false, Remove = false, Shared = false;
};

// Flags that take a value, and where the value goes.
static const struct {
  const char* pName;
  std::string Request::*pValue;
  bool Request::*pGiven;  // null: no presence flag
} ValueFlags[] = {
    {"-printer", &Request::Printer, &Request::HasPrinter},
    {"-lprq", &Request::Lprq, &Request::HasLprq},
    {"-ppd", &Request::Ppd, &Request::HasPpd},
    {"-conn", &Request::Conn, &Request::HasConn},
    {"-psname", &Request::PSName, &Request::HasPSName},
    {"-banner", &Request::Banner, nullptr},
    {"-lpd", &Request::Lpd, nullptr},
    {"-features", &Request::Features, nullptr},
};

static void RemoveSpoolerQueue(const std::string& Queue);
static int ListQueues(const Request& r);
static int AddQueue(const Request& r);
static int DeleteQueue(const Request& r);
static std::string ReadSmallFile(const std::string& Path);
static int ShowQueue(const Request& r);
static int DefaultQueue(const Request& r);
static int SpoolDir(const Request& r);
static int SampleQueues(const Request& r);
static int CupsBackend(const Request& r);
static int CupsAdd(const Request& r);
static int CupsDelete(const Request& r);
static int LprngAdd(const Request& r);
static int LprngDelete(const Request& r);

// The verbs: name, operands taken (MinOps..MaxOps), whether the -add flags
// apply, and the handler. A new verb is one more row and one more handler.
static const struct {
  const char* pName;
  int MinOps;
  int MaxOps;
  bool TakesQueueFlags;
  int (*Run)(const Request& r);
} Verbs[] = {
    {"-LQ", 0, 0, false, ListQueues},        {"-add", 1, 1, true, AddQueue},
    {"-delete", 1, 1, false, DeleteQueue},   {"-show", 1, 1, false, ShowQueue},
    {"-default", 0, 1, false, DefaultQueue}, {"-spooldir", 1, 1, false, SpoolDir},
    {"-cupsbackend", 0, 1, false, CupsBackend}, {"-cupsadd", 1, 1, false, CupsAdd},
    {"-cupsdel", 1, 1, false, CupsDelete}, {"-lprngadd", 1, 1, false, LprngAdd},
    {"-lprngdel", 1, 1, false, LprngDelete}, {"-sample", 0, 0, false, SampleQueues},
};

static int VerbIndex(const std::string& Word) {
  for (size_t i = 0; i < std::size(Verbs); i++)
    if (Word == Verbs[i].pName) return static_cast<int>(i);
  return -1;
}

// Reads argv into a Request; every refusal is a usage error. "-default" is
// the verb unless another verb is given, where it is -add's flag.
static Request ParseArgs(int argc, char** argv) {
  Request r;
  int Verb = -1;
  bool DefaultWord = false;
  std::vector<std::string> Loose;  // operands not yet given to a verb
  for (int i = 1; i < argc; i++) {
    std::string Arg = argv[i];
    bool Taken = false;
    for (const auto& f : ValueFlags) {
      if (Arg != f.pName) continue;
      if (i + 1 >= argc) UsageError("%s needs a value", f.pName);
      r.*f.pValue = argv[++i];
      if (f.pGiven) r.*f.pGiven = true;
      Taken = true;
    }
    if (Taken) continue;
    if (Arg == "-confirm-device") {
      r.ConfirmDevice = true;
    } else if (Arg == "-remove") {
      r.Remove = true;
    } else if (Arg == "-shared") {
      r.Shared = true;
    } else if (Arg == "-default") {
      if (DefaultWord) UsageError("-default given twice");
      DefaultWord = true;
    } else if (VerbIndex(Arg) >= 0) {
      if (Verb >= 0) UsageError("two verbs: %s and %s", Verbs[Verb].pName, Arg.c_str());
      Verb = VerbIndex(Arg);
      // The verb's operands follow it directly.
      for (int n = 0; n < Verbs[Verb].MaxOps && i + 1 < argc && argv[i + 1][0] != '-'; n++)
        r.Operands.push_back(argv[++i]);
    } else if (Arg.empty() || Arg[0] == '-') {
      UsageError("unknown option '%s'", Arg.c_str());
    } else {
      Loose.push_back(Arg);
    }
  }
  if (Verb < 0 && DefaultWord) {
    Verb = VerbIndex("-default");
    DefaultWord = false;
  }
  if (Verb < 0)
    UsageError(argc < 2 ? "no verb given"
                        : "no verb (-LQ, -add, -delete, -show, -default, -spooldir, -sample, -cupsbackend, -cupsadd, "
                          "-cupsdel, -lprngadd, -lprngdel)");
  r.Verb = Verbs[Verb].pName;
  r.MakeDefault = DefaultWord;
  if (r.MakeDefault && !Verbs[Verb].TakesQueueFlags)
    UsageError("-default does not go with %s", r.Verb.c_str());
  for (const auto& Op : Loose) {
    if (static_cast<int>(r.Operands.size()) >= Verbs[Verb].MaxOps)
      UsageError("unexpected argument '%s'", Op.c_str());
    r.Operands.push_back(Op);
  }
  if (static_cast<int>(r.Operands.size()) < Verbs[Verb].MinOps)
    UsageError("%s needs a queue name", r.Verb.c_str());
  bool QueueFlags = r.HasPrinter || r.HasLprq || r.HasPpd || r.HasConn || r.HasPSName || r.ConfirmDevice;
  if (QueueFlags && !Verbs[Verb].TakesQueueFlags)
    UsageError("queue fields do not go with %s", r.Verb.c_str());
  if (r.Remove && r.Verb != "-cupsbackend") UsageError("-remove goes only with -cupsbackend");
  if (r.Shared && r.Verb != "-cupsadd") UsageError("-shared goes only with -cupsadd");
  return r;
}

// ----------------------------------------------------- the queue database

// The open queue database with changes kept in memory until Save. A damaged
// database is read up to the damage but never changed.
static DbTHandle* OpenQueDb(bool ForChange) {
  DbTHandle* pDb = DbTOpen(QueDbName, DbTNoReload | DbTNoWrite);
  if (!pDb) Fail("can't open the queue database %s/db/%s.xdb", pToolPath, QueDbName);
  if (ForChange && pDb->flDamaged) Fail("the queue database %s is damaged; it is left unchanged", pDb->pPath);
  return pDb;
}

static std::string QueDbPath() { return std::string(pToolPath) + "/db/" + QueDbName + ".xdb"; }

// Writes all changes with one replace of the file.
static void Save(DbTHandle* pDb) {
  if (!DbmTArchiveDb(pDb)) Fail("the queue database was not changed");
}

// The record's data (all of it, NULs included) or "" when absent.
static std::string GetData(DbTHandle* pDb, const std::string& Key) {
  char Small[512];
  char* pBuf = Small;
  int n = DbmTGetRecordV(pDb, Key.c_str(), &pBuf, sizeof Small);
  std::string Data;
  if (n > 0) Data.assign(pBuf, static_cast<size_t>(n));
  if (pBuf != Small) PutMem(pBuf);
  return Data;
}

// The record's text up to its first NUL.
static std::string GetText(DbTHandle* pDb, const std::string& Key) { return GetData(pDb, Key).c_str(); }

// Puts the record (with a terminating NUL) in memory; a refused record ends
// the program before anything is written.
static void PutRecord(DbTHandle* pDb, const std::string& Key, const std::string& Data) {
  if (!DbmTPutRecord(pDb, Key.c_str(), Data.c_str(), static_cast<int>(Data.size()) + 1))
    Fail("the queue database was not changed");
}

// Every key of the database.
static std::vector<std::string> Keys(DbTHandle* pDb) {
  std::vector<std::string> List;
  char* pKeys = DbmTGetRecordList(pDb, "\n", "");
  for (const char* p = pKeys; p && *p;) {
    const char* e = strchr(p + 1, '\n');
    std::string Key(p + 1, e ? static_cast<size_t>(e - p - 1) : strlen(p + 1));
    if (!Key.empty()) List.push_back(Key);
    if (!e) break;
    p = e;
  }
  PutMem(pKeys);
  return List;
}

static std::string FirstWord(const std::string& Text) {
  std::vector<std::string> Words = SplitWords(Text, " \t\r\n");
  return Words.empty() ? "" : Words[0];
}

static void CheckWord(int Word, const std::string& Value) {
  if (const char* pWhy = CheckQueWord(Word, Value.c_str())) Fail("'%s': %s", Value.c_str(), pWhy);
}

static bool QueueExists(DbTHandle* pDb, const std::string& Queue) {
  return DbmTGetRecordSize(pDb, Queue.c_str()) > 0;
}

// The printer a queue record names (its second word), or "".
static std::string QueuePrinter(DbTHandle* pDb, const std::string& Queue) {
  std::vector<std::string> Words = SplitWords(GetText(pDb, Queue), " \t\r\n");
  return Words.size() > 1 ? Words[1] : "";
}

// ------------------------------------------------------- the printers file

// The printers-file line of a queue: its words and its number (the last
// line for the queue, as the print program takes it); Number 0 when none.
struct PrintersLine {
  int Number = 0;
  std::vector<std::string> Words;
};

static PrintersLine FindPrintersLine(const std::string& Queue) {
  PrintersLine Found;
  UniqueFile f(OpenRegularFile(PrinterConfigFile()));
  std::string Line;
  for (int n = 1; f && ReadWholeLine(f.get(), Line); n++) {
    std::vector<std::string> Words = SplitWords(Line, " \t\r");
    if (!Words.empty() && Words[0] == Queue) {
      Found.Number = n;
      Found.Words = Words;
    }
  }
  return Found;
}

// Refuses a change to a queue that only the printers file defines, saying
// where to make it.
[[noreturn]] static void PrintersFileQueue(const std::string& Queue, const PrintersLine& Line) {
  Fail(
      "queue %s is defined in the printers file %s, line %d, not in the queue database; edit that line to "
      "change or remove it",
      Queue.c_str(), PrinterConfigFile(), Line.Number);
}

// --------------------------------------------------- printer directories

// The printer directory of a configured queue: "<spool root>/<printer
// path>", the rule of the print program. Empty when the queue is unknown.
static std::string PrinterDirOf(const std::string& Queue) {
  pPrinterQueue = nullptr;
  pPrinterPath = nullptr;
  if (!FindPrinter(Queue.c_str()) || !pPrinterPath || !*pPrinterPath) return "";
  return std::string(GetSpoolRoot()) + "/" + pPrinterPath;
}

// Creates Dir and the directories above it that are missing (mode
// SpoolRootMode). 0 on failure, with errno set.
static int MakeDirs(const std::string& Dir) {
  struct stat St;
  if (lstat(Dir.c_str(), &St) == 0) {
    errno = ENOTDIR;
    return S_ISDIR(St.st_mode);
  }
  std::string Parent = DirPart(Dir);
  if (Parent != Dir && Parent != "." && !MakeDirs(Parent)) return 0;
  if (mkdir(Dir.c_str(), SpoolRootMode) == 0 || errno == EEXIST) return 1;
  return 0;
}

// Sets up the printer directory Dir: created when missing, owned by the
// spooler's user (when run as root), mode PrinterDirMode; its job number
// file a regular file of the same owner, mode JobNumberFileMode (anything
// else in its place is removed). Exits 1 when that cannot be done.
static void SetUpPrinterDir(const std::string& Dir) {
  if (Dir.empty() || Dir[0] != '/') Fail("'%s': the printer directory must be an absolute path", Dir.c_str());
  if (!MakeDirs(Dir)) Fail("can't create the printer directory %s: %s", Dir.c_str(), strerror(errno));
  struct stat St;
  if (lstat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) Fail("%s is not a directory", Dir.c_str());
  const char* pUser = SpoolerUser();
  struct passwd* pPw = getpwnam(pUser);
  uid_t Uid = pPw ? pPw->pw_uid : geteuid();
  gid_t Gid = pPw ? pPw->pw_gid : getegid();
  if (geteuid() == 0) {
    if (!pPw)
      Fail("the spooler's user %s does not exist (name another with SpoolUser= in %s/.kv_cfg)", pUser,
           pToolPath);
    if (chown(Dir.c_str(), Uid, Gid) != 0)
      Fail("can't give %s to %s: %s", Dir.c_str(), pUser, strerror(errno));
  } else if (St.st_uid != Uid) {
    Say("%s belongs to %s, not to the spooler's user %s; run kvqadmin -spooldir as root to change that",
        Dir.c_str(), getpwuid(St.st_uid) ? getpwuid(St.st_uid)->pw_name : "another user", pUser);
  }
  if (chmod(Dir.c_str(), PrinterDirMode) != 0)
    Fail("can't set the mode of %s: %s", Dir.c_str(), strerror(errno));

  // The job number file: a planted link, FIFO or another user's file goes.
  std::string Qs = Dir + "/.qs";
  if (lstat(Qs.c_str(), &St) == 0 && (!S_ISREG(St.st_mode) || (geteuid() == 0 && St.st_uid != Uid))) {
    if (S_ISDIR(St.st_mode)) Fail("%s is a directory", Qs.c_str());
    if (unlink(Qs.c_str()) != 0) Fail("can't remove %s: %s", Qs.c_str(), strerror(errno));
    Say("%s was no regular file of %s; replaced", Qs.c_str(), pUser);
  }
  UniqueFd Fd(open(Qs.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, JobNumberFileMode));
  if (Fd.Get() < 0) Fail("can't create %s: %s", Qs.c_str(), strerror(errno));
  if (geteuid() == 0 && fchown(Fd.Get(), Uid, Gid) != 0)
    Fail("can't give %s to %s: %s", Qs.c_str(), pUser, strerror(errno));
  if (fchmod(Fd.Get(), JobNumberFileMode) != 0)
    Fail("can't set the mode of %s: %s", Qs.c_str(), strerror(errno));
}

// ---------------------------------------------------------------- verbs

// -LQ: the database's queues, then those of the printers file, once each.
static int ListQueues(const Request&) {
  DbTHandle* pDb = OpenQueDb(false);
  std::vector<std::string> Seen;
  for (const auto& Key : Keys(pDb)) {
    if (Key.find(' ') != std::string::npos) continue;  // settings, profiles, printers
    QueDbEntry e;
    memset(&e, 0, sizeof e);
    ParseQueDescription(&e, GetText(pDb, Key).c_str());
    printf("%s %s\n", Key.c_str(), e.PrinterName);
    Seen.push_back(Key);
  }
  UniqueFile f(OpenRegularFile(PrinterConfigFile()));
  std::string Line;
  while (f && ReadWholeLine(f.get(), Line)) {
    std::vector<std::string> Words = SplitWords(Line, " \t\r\n");
    if (Words.empty()) continue;
    bool Listed = false;
    for (const auto& s : Seen) Listed |= s == Words[0];
    if (Listed) continue;
    printf("%s %s\n", Words[0].c_str(), Words.size() > 1 ? Words[1].c_str() : "");
    Seen.push_back(Words[0]);
  }
  return 0;
}

// A device printer is written to directly: a character device, or a path
// the administrator confirmed.
static void CheckDevice(const Request& r, int Conn) {
  if (r.Printer[0] != '/') return;
  if ((Conn != 2 && Conn != 4) || atoi(r.Lpd.c_str()) != 0)
    Fail("'%s': a device path needs connection type 2 or 4 and -lpd 0", r.Printer.c_str());
  struct stat St;
  if (stat(r.Printer.c_str(), &St) == 0 && S_ISCHR(St.st_mode)) return;
  if (!r.ConfirmDevice)
    Fail("'%s': not a character device; give -confirm-device if jobs shall be written there",
         r.Printer.c_str());
  if (stat(r.Printer.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
    Fail("'%s': a directory can't be a printer device", r.Printer.c_str());
}

// -add <queue> ...: validates every field, writes the description (and the
// printer's PostScript name, the default) in one replace, then sets up the
// printer directory.
static int AddQueue(const Request& r) {
  const std::string& Queue = r.Operands[0];
  if (!r.HasPrinter || !r.HasLprq || !r.HasPpd || !r.HasConn)
    UsageError("-add needs -printer, -lprq, -ppd and -conn");
  CheckWord(1, Queue);
  CheckWord(2, r.Printer);
  CheckWord(3, r.Lprq);
  CheckWord(4, r.Ppd);
  CheckWord(5, r.Conn);
  CheckWord(6, r.Banner);
  CheckWord(7, r.Lpd);
  CheckWord(8, r.Features);
  // An empty PostScript name clears the printer's name.
  if (r.HasPSName && !r.PSName.empty()) CheckWord(0, r.PSName);
  int Conn = atoi(r.Conn.c_str());
  CheckDevice(r, Conn);
  std::string PpdPath = std::string(pToolPath) + "/ppd/" + r.Ppd;
  struct stat St;
  if (stat(PpdPath.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
    Fail("'%s': no such PPD file %s", r.Ppd.c_str(), PpdPath.c_str());

  DbTHandle* pDb = OpenQueDb(true);
  std::string Text = Queue + " " + r.Printer + " " + r.Lprq + " " + r.Ppd + " " + std::to_string(Conn) + " " +
                     std::to_string(atoi(r.Banner.c_str())) + " " + std::to_string(atoi(r.Lpd.c_str())) +
                     " " + std::to_string(atoi(r.Features.c_str())) + " 0 0";
  PutRecord(pDb, Queue, Text);
  if (r.HasPSName) {
    // The printer's record: 4 bytes, then its PostScript name. The 4 bytes
    // of an existing record are the printer's own and stay.
    std::string Key = r.Printer + " count";
    std::string Old = GetData(pDb, Key);
    std::string Count = Old.size() >= 4 ? Old.substr(0, 4) : NewCountPrefix;
    PutRecord(pDb, Key, Count + r.PSName);
  }
  if (r.MakeDefault) PutRecord(pDb, QueDefaultKey, Queue);
  Save(pDb);
  SetUpPrinterDir(PrinterDirOf(Queue));
  return 0;
}

// -delete <queue>: the description, the saved settings (" **"), the
// profiles (" *<name>") and a default that names the queue.
static int DeleteQueue(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  DbTHandle* pDb = OpenQueDb(true);
  if (!QueueExists(pDb, Queue)) {
    PrintersLine Line = FindPrintersLine(Queue);
    if (Line.Number) PrintersFileQueue(Queue, Line);
    Fail("no queue %s in the queue database", Queue.c_str());
  }
  std::string Printer = QueuePrinter(pDb, Queue);
  std::string Own = Queue + " *";
  for (const auto& Key : Keys(pDb))
    if (Key == Queue || Key.compare(0, Own.size(), Own) == 0) PurgeTRecord(pDb, Key.c_str(), 0);
  if (FirstWord(GetText(pDb, QueDefaultKey)) == Queue) PurgeTRecord(pDb, QueDefaultKey, 0);
  // The printer's PostScript name goes with the last queue of the printer.
  bool PrinterUsed = false;
  for (const auto& Key : Keys(pDb))
    PrinterUsed = PrinterUsed || (Key.find(' ') == std::string::npos && QueuePrinter(pDb, Key) == Printer);
  if (!Printer.empty() && !PrinterUsed) PurgeTRecord(pDb, (Printer + " count").c_str(), 0);
  // The spooler's queue goes first: when it cannot, the queue stays whole.
  RemoveSpoolerQueue(Queue);
  Save(pDb);
  return 0;
}

// -sample: the sample installation's queues (the tool directory's
// sample/que.xdb) added to the queue database with their settings,
// profiles, banner lines and printers' PostScript names. The default queue,
// the common banner and a printer's record that the database has already
// stay as they are; a queue of a sample name already there is refused and
// nothing is changed.
static int SampleQueues(const Request&) {
  std::string Path = std::string(pToolPath) + "/sample/" + QueDbName + ".xdb";
  struct stat St;
  if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) Fail("no sample queue database %s", Path.c_str());
  DbTHandle* pSample = DbTOpen(Path.c_str(), DbTNoReload | DbTNoWrite);
  if (!pSample || pSample->flDamaged) Fail("can't read the sample queue database %s", Path.c_str());
  DbTHandle* pDb = OpenQueDb(true);
  std::vector<std::string> SampleKeys = Keys(pSample), Queues;
  for (const auto& Key : SampleKeys) {
    if (Key.find(' ') != std::string::npos) continue;
    if (QueueExists(pDb, Key)) Fail("queue %s exists already; no sample queue was added", Key.c_str());
    Queues.push_back(Key);
  }
  for (const auto& Key : SampleKeys) {
    bool Shared = Key[0] == ' ' || Key.compare(Key.size() > 6 ? Key.size() - 6 : 0, 6, " count") == 0;
    if (Shared && DbmTGetRecordSize(pDb, Key.c_str()) > 0) continue;
    std::string Data = GetData(pSample, Key);
    if (!DbmTPutRecord(pDb, Key.c_str(), Data.data(), static_cast<int>(Data.size())))
      Fail("the queue database was not changed");
  }
  Save(pDb);
  for (const auto& Queue : Queues) printf("%s\n", Queue.c_str());
  return 0;
}

// Where the default comes from, for -default and -show.
static std::string DefaultSource(int Source) {
  if (Source == DefaultFromDb) return "the queue database " + QueDbPath();
  return std::string("the printers file ") + PrinterConfigFile();
}

// -default [<queue>]: shows the default queue a job without -d uses and
// where it comes from, or sets it (a queue of the database or of the
// printers file: the database's default comes first).
static int DefaultQueue(const Request& r) {
  if (r.Operands.empty()) {
    char* pQueue = nullptr;
    int Source = FindDefaultQueue(&pQueue);
    if (Source == DefaultNone) {
      Say("no default queue");
      return KvExitToolFailed;
    }
    printf("%s (from %s)\n", pQueue, DefaultSource(Source).c_str());
    PutMem(pQueue);
    return 0;
  }
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  DbTHandle* pDb = OpenQueDb(true);
  if (!QueueExists(pDb, Queue) && !FindPrintersLine(Queue).Number)
    Fail("no queue %s in the queue database or the printers file", Queue.c_str());
  PutRecord(pDb, QueDefaultKey, Queue);
  Save(pDb);
  return 0;
}

// True when Queue is the default a job without -d uses.
static bool IsDefaultQueue(const std::string& Queue) {
  char* pDefault = nullptr;
  FindDefaultQueue(&pDefault);
  bool Is = pDefault && Queue == pDefault;
  PutMem(pDefault);
  return Is;
}

// -show <queue> of the printers file: its words and where to change them.
static int ShowPrintersFileQueue(const std::string& Queue, const PrintersLine& Line) {
  const std::vector<std::string>& w = Line.Words;
  std::string Printer = w.size() > 1 ? w[1] : "";
  size_t Comma = Printer.find(',');
  std::string Options;
  for (size_t i = 4; i < w.size(); i++) Options += (Options.empty() ? "" : " ") + w[i];
  std::string Dir = PrinterDirOf(Queue);
  printf("Queue:           %s\n", Queue.c_str());
  printf("Printer:         %s\n", Printer.substr(0, Comma).c_str());
  printf("PPD file:        %s\n", w.size() > 2 ? w[2].c_str() : "");
  printf("Connection type: %s\n", w.size() > 3 ? w[3].c_str() : "");
  printf("Options:         %s\n", Options.c_str());
  printf("Default:         %s\n", IsDefaultQueue(Queue) ? "yes" : "no");
  printf("Spool directory: %s\n", Dir.c_str());
  printf("Defined in:      the printers file %s, line %d (edit that line to change the queue)\n",
         PrinterConfigFile(), Line.Number);
  return 0;
}

// -show <queue>: the fields of its description and where it is defined.
static int ShowQueue(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  QueDbEntry e;
  if (!GetQueDbEntry(&e, Queue.c_str())) {
    PrintersLine Line = FindPrintersLine(Queue);
    if (Line.Number) return ShowPrintersFileQueue(Queue, Line);
    Fail("no queue %s in the queue database or the printers file", Queue.c_str());
  }
  const char* pConnName = e.ConnType >= 0 && e.ConnType <= QueConnTypeMax ? ConnTypeNames[e.ConnType] : "?";
  printf("Queue:           %s\n", e.QueName);
  printf("Printer:         %s\n", e.PrinterName);
  printf("PostScript name: %s\n", e.PSName);
  printf("LPR queue:       %s\n", e.LprQueName);
  printf("PPD file:        %s\n", e.PPDFile);
  printf("Connection type: %d (%s)\n", e.ConnType, pConnName);
  printf("Banner:          %d\n", e.Banner);
  printf("LPD:             %d\n", e.Lpd);
  printf("Features:        %d\n", e.Features);
  printf("Default:         %s\n", IsDefaultQueue(Queue) ? "yes" : "no");
  printf("Saved settings:  %s\n", e.pSettings ? "yes" : "no");
  printf("Spool directory: %s\n", PrinterDirOf(Queue).c_str());
  printf("Defined in:      the queue database %s\n", QueDbPath().c_str());
  return 0;
}

// -spooldir <queue>|<directory>: sets up the printer directory of a
// configured queue, or the directory named by an absolute path (-XP).
static int SpoolDir(const Request& r) {
  const std::string& What = r.Operands[0];
  if (What[0] == '/') {
    SetUpPrinterDir(What);
    return 0;
  }
  CheckWord(1, What);
  std::string Dir = PrinterDirOf(What);
  if (Dir.empty()) Fail("no queue %s in the queue database or the printers file", What.c_str());
  SetUpPrinterDir(Dir);
  printf("%s\n", Dir.c_str());
  return 0;
}

// ------------------------------------------------------------------ CUPS
// A CUPS queue of ours runs the back end kvxx (a script that starts kvcups
// of this tool directory) and carries a copy of the printer's PPD file whose
// filters only copy, so CUPS lists the printer's features and adds no code
// of its own, and the chosen options reach the back end.

static const char CupsScheme[] = "kvxx";
static const char CupsFilterName[] = "kvxxpass";
// The document types the queue takes, each passed through unchanged.
static const char* const CupsPassTypes[] = {
    "application/postscript", "application/vnd.cups-postscript", "application/pdf", "text/plain",
    "application/octet-stream", "image/gif", "image/jpeg", "image/png", "image/tiff", "image/x-sun-raster",
    "image/x-bitmap", "image/x-portable-anymap", "image/x-portable-bitmap", "image/x-portable-graymap",
    "image/x-portable-pixmap",
};

// The text in single quotes for a shell script.
static std::string ShellQuote(const std::string& Text) {
  std::string Out = "'";
  for (char c : Text) Out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return Out + "'";
}

// Writes Text to Path by a new file renamed into place: owned by root when
// run as root, mode Mode, as CUPS requires of its programs.
static void InstallFile(const std::string& Path, const std::string& Text, mode_t Mode) {
  std::string Dir = DirPart(Path);
  if (mkdir(Dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("can't create %s: %s", Dir.c_str(), strerror(errno));
  std::string Tmp = Path + ".XXXXXX";
  int Fd = mkstemp(&Tmp[0]);
  if (Fd < 0) Fail("can't write in %s: %s", Dir.c_str(), strerror(errno));
  bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  Ok = fchmod(Fd, Mode) == 0 && Ok;
  if (getuid() == 0) Ok = fchown(Fd, 0, 0) == 0 && Ok;
  Ok = close(Fd) == 0 && Ok;
  Ok = Ok && rename(Tmp.c_str(), Path.c_str()) == 0;
  if (!Ok) {
    unlink(Tmp.c_str());
    Fail("can't write %s: %s", Path.c_str(), strerror(errno));
  }
}

// Links Path to Target by a new link renamed into place (owned by root when
// run as root). CUPS checks the file the link names.
static void InstallLink(const std::string& Path, const std::string& Target) {
  std::string Dir = DirPart(Path);
  if (mkdir(Dir.c_str(), 0755) != 0 && errno != EEXIST) Fail("can't create %s: %s", Dir.c_str(), strerror(errno));
  std::string Tmp = Path + ".kvqadmin." + std::to_string(getpid());
  unlink(Tmp.c_str());
  bool Ok = symlink(Target.c_str(), Tmp.c_str()) == 0;
  if (Ok && getuid() == 0) Ok = lchown(Tmp.c_str(), 0, 0) == 0;
  Ok = Ok && rename(Tmp.c_str(), Path.c_str()) == 0;
  if (!Ok) {
    int Error = errno;
    unlink(Tmp.c_str());
    Fail("can't write %s: %s", Path.c_str(), strerror(Error));
  }
}

// The marker of the programs -cupsbackend writes.
static const char CupsWrittenBy[] = "written by kvqadmin -cupsbackend";

// The lines of lpstat's output that hold pFilter, lpstat's own complaints
// ("No destinations added.") kept off our standard error; "" when none.
static std::string Lpstat(const char* pFilter, const char* pArg) {
  if (!TestCmd(CmdLpstat)) return std::string();
  fflush(stderr);
  UniqueFd Saved(dup(2));
  UniqueFd Null(open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (Saved.Get() >= 0 && Null.Get() >= 0) dup2(Null.Get(), 2);
  char* pText = GetCmdResponseStr(CmdLpstat, pFilter, {pArg});
  if (Saved.Get() >= 0) dup2(Saved.Get(), 2);
  std::string Text = pText ? pText : "";
  PutMem(pText);
  return Text;
}

// True when cupsd answers.
static bool CupsAnswers() { return !Lpstat("scheduler is running", "-r").empty(); }

// The CUPS queues whose device is one of ours (kvxx:), as "queue device"
// (queue "" for a queue whose name is given), from cupsd, or when cupsd
// does not answer from its printers.conf. False when neither can be asked.
static bool CupsQueuesOfOurs(std::vector<std::string>* pQueues) {
  std::string Prefix = std::string(" ") + CupsScheme + ":";
  if (CupsAnswers()) {
    // "device for <queue>: kvxx:/<queue>"
    for (const std::string& Line : SplitWords(Lpstat(Prefix.c_str(), "-v"), "\n")) {
      std::vector<std::string> Words = SplitWords(Line, " \t");
      if (Words.size() >= 4 && Words[2].size() > 1) pQueues->push_back(Words[2].substr(0, Words[2].size() - 1));
    }
    return true;
  }
  const char* pRoot = getenv("CUPS_SERVERROOT");
  std::string Conf = std::string(pRoot && *pRoot ? pRoot : "/etc/cups") + "/printers.conf";
  if (access(Conf.c_str(), F_OK) != 0) return errno == ENOENT;
  UniqueFile f(OpenRegularFile(Conf.c_str()));
  if (!f) return false;
  std::string Line, Queue;
  while (ReadWholeLine(f.get(), Line)) {
    std::vector<std::string> Words = SplitWords(Line, " \t\r<>");
    if (Words.size() >= 2 && (Words[0] == "Printer" || Words[0] == "DefaultPrinter")) Queue = Words[1];
    if (Words.size() >= 2 && Words[0] == "DeviceURI" && Words[1].compare(0, Prefix.size() - 1, Prefix.substr(1)) == 0)
      pQueues->push_back(Queue);
  }
  return true;
}

// True when Path is a link to the back end kvcups or the filter kvxxpass.
static bool LinksToOurs(const std::string& Path) {
  char Target[PATH_MAX];
  ssize_t n = readlink(Path.c_str(), Target, sizeof Target - 1);
  if (n <= 0) return false;
  Target[n] = 0;
  const char* pSlash = strrchr(Target, '/');
  const char* pName = pSlash ? pSlash + 1 : Target;
  return strcmp(pName, "kvcups") == 0 || strcmp(pName, CupsFilterName) == 0;
}

// Removes a program that -cupsbackend wrote (a script, or a link to
// kvcups or kvxxpass); one of the same name that it did not write stays and is named.
// Prints the path of a removed program.
static void RemoveCupsProgram(const std::string& Path) {
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return;
  bool Ours = S_ISLNK(St.st_mode) ? LinksToOurs(Path)
                                  : S_ISREG(St.st_mode) && ReadSmallFile(Path).find(CupsWrittenBy) != std::string::npos;
  if (!Ours) {
    Say("%s was not written by kvqadmin; left alone", Path.c_str());
    return;
  }
  if (unlink(Path.c_str()) != 0) Fail("can't remove %s: %s", Path.c_str(), strerror(errno));
  printf("%s\n", Path.c_str());
}

// -cupsbackend -remove: the back end and the filter go, unless a CUPS
// queue still sends its jobs through them.
static int CupsBackendRemove(const std::string& Dir) {
  std::vector<std::string> Queues;
  if (!CupsQueuesOfOurs(&Queues))
    Fail("can't tell whether CUPS queues use the back end %s: cupsd does not answer and its printers.conf can't be "
         "read; nothing was removed",
         CupsScheme);
  if (!Queues.empty()) {
    std::string Names;
    for (const auto& q : Queues) Names += (Names.empty() ? "" : " ") + q;
    Fail("CUPS queues still use the back end %s: %s; remove them first (kvqadmin -cupsdel <queue>); nothing was "
         "removed",
         CupsScheme, Names.c_str());
  }
  RemoveCupsProgram(Dir + "/backend/" + CupsScheme);
  RemoveCupsProgram(Dir + "/filter/" + CupsFilterName);
  return 0;
}

// The spool root set for this command, when the back end would not find
// it by itself (from the tool directory's .kv_cfg, or the default): CUPS
// clears a back end's environment. "" when there is none to carry.
static std::string SpoolRootToCarry() {
  const char* pRoot = getenv("OstrelSpoolRoot");
  if (!pRoot || !*pRoot) return std::string();
  std::string Root = pRoot;
  unsetenv("OstrelSpoolRoot");
  bool Found = Root == GetSpoolRoot();
  setenv("OstrelSpoolRoot", Root.c_str(), 1);
  return Found ? std::string() : Root;
}

// -cupsbackend [-remove] [<dir>]: the back end and the copying filter,
// links to kvcups and kvxxpass, so that CUPS starts them directly; a spool
// root set for this command that the back end would not find by itself
// needs a script that sets it.
static int CupsBackend(const Request& r) {
  const char* pServerBin = getenv("CUPS_SERVERBIN");
  std::string Dir = !r.Operands.empty() ? r.Operands[0] : pServerBin && *pServerBin ? pServerBin : "/usr/lib/cups";
  if (Dir[0] != '/') UsageError("%s is not an absolute directory", Dir.c_str());
  if (r.Remove) return CupsBackendRemove(Dir);
  std::string Tool = pToolPath;
  if (Tool.find_first_of("\n\r") != std::string::npos) Fail("the tool directory's name holds a line end");
  std::string Root = SpoolRootToCarry();
  if (Root.empty() || strpbrk(Root.c_str(), "\n\r")) {
    InstallLink(Dir + "/backend/" + CupsScheme, Tool + "/kvcups");
  } else {
    InstallFile(Dir + "/backend/" + CupsScheme,
                std::string("#!/bin/sh\n# CUPS back end of the kvxx queues, ") + CupsWrittenBy + ".\nOstrelSpoolRoot=" +
                    ShellQuote(Root) + "\nexport OstrelSpoolRoot\nexec " + ShellQuote(Tool + "/kvcups") + " \"$@\"\n",
                0755);
  }
  // The filter copies each document unchanged, marked, so that the back
  // end gets the documents of a job apart and builds the job.
  InstallLink(Dir + "/filter/" + CupsFilterName, Tool + "/" + CupsFilterName);
  printf("%s/backend/%s\n%s/filter/%s\n", Dir.c_str(), CupsScheme, Dir.c_str(), CupsFilterName);
  return 0;
}

// The PPD file of a configured queue; "" when there is no such queue.
static std::string PpdOfQueue(const std::string& Queue) {
  QueDbEntry e;
  if (GetQueDbEntry(&e, Queue.c_str())) {
    PutMem(e.pSettings);
    return std::string(pToolPath) + "/ppd/" + e.PPDFile;
  }
  PrintersLine Line = FindPrintersLine(Queue);
  return Line.Number && Line.Words.size() > 2 ? Line.Words[2] : std::string();
}

// The PPD text with its own filter lines replaced by the copying filter.
static std::string PassThroughPpd(const std::string& Text) {
  std::string Filters;
  for (const char* pType : CupsPassTypes)
    Filters += std::string("*cupsFilter2: \"") + pType + " application/vnd.cups-postscript 0 " + CupsFilterName + "\"\n";
  std::string Out;
  size_t Pos = 0;
  bool First = true;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    End = End == std::string::npos ? Text.size() : End + 1;
    std::string Line = Text.substr(Pos, End - Pos);
    Pos = End;
    if (Line.compare(0, 11, "*cupsFilter") == 0) continue;
    Out += Line;
    if (First && !Line.empty() && Line.back() != '\n') Out += '\n';
    // The filters follow the first line, which names the format.
    if (First) Out += Filters;
    First = false;
  }
  return Out;
}

// The CUPS policy of our queues: CUPS's default policy with the job values
// that carry a secure-print PIN private to the job's owner and the system
// group, so that no other user reads a PIN through IPP.
static const char CupsPolicy[] = "kvxx";
static const char CupsPinValues[] = "Secure secure SECURE";
// The private job values of CUPS's "JobPrivateValues default".
static const char CupsDefaultPrivate[] = "job-name job-originating-host-name job-originating-user-name phone";

// The directive's name and its values of a cupsd.conf line; "" for none.
static std::string ConfWord(const std::string& Line, std::string* pRest) {
  std::vector<std::string> Words = SplitWords(Line, " \t\r\n");
  if (Words.empty()) return std::string();
  if (pRest) {
    pRest->clear();
    for (size_t i = 1; i < Words.size(); i++) *pRest += (i > 1 ? " " : "") + Words[i];
  }
  return Words[0];
}

// cupsd.conf with the policy kvxx added after the default policy: its rules,
// its private job values and the PIN options. The text unchanged when the
// policy is there already; "" when there is no default policy to copy.
std::string WithPinPolicy(const std::string& Conf) {
  std::vector<std::string> Lines;
  for (size_t Pos = 0; Pos < Conf.size();) {
    size_t End = Conf.find('\n', Pos);
    End = End == std::string::npos ? Conf.size() : End + 1;
    Lines.push_back(Conf.substr(Pos, End - Pos));
    Pos = End;
  }
  std::string Rest;
  size_t Begin = Lines.size(), Close = Lines.size();
  for (size_t i = 0; i < Lines.size(); i++) {
    std::string Word = ConfWord(Lines[i], &Rest);
    if (strcasecmp(Word.c_str(), "<Policy") == 0 &&
        strcasecmp(Rest.c_str(), (CupsPolicy + std::string(">")).c_str()) == 0)
      return Conf;
    if (strcasecmp(Word.c_str(), "<Policy") == 0 && strcasecmp(Rest.c_str(), "default>") == 0) Begin = i;
    if (Begin < Lines.size() && Close == Lines.size() && strcasecmp(Word.c_str(), "</Policy>") == 0) Close = i;
  }
  if (Close == Lines.size()) return std::string();
  std::string Private = CupsDefaultPrivate, Rules;
  for (size_t i = Begin + 1; i < Close; i++) {
    std::string Word = ConfWord(Lines[i], &Rest);
    if (strcasecmp(Word.c_str(), "JobPrivateAccess") == 0) continue;
    if (strcasecmp(Word.c_str(), "JobPrivateValues") == 0) {
      Private = strcasecmp(Rest.c_str(), "default") == 0 ? CupsDefaultPrivate
                : strcasecmp(Rest.c_str(), "none") == 0  ? ""
                                                         : Rest;
      continue;
    }
    Rules += Lines[i];
  }
  if (strcasecmp(Private.c_str(), "all") != 0) Private += std::string(Private.empty() ? "" : " ") + CupsPinValues;
  std::string Policy = std::string("<Policy ") + CupsPolicy + ">\n  JobPrivateAccess default\n  JobPrivateValues " +
                       Private + "\n" + Rules + "</Policy>\n";
  std::string Out;
  for (size_t i = 0; i < Lines.size(); i++) {
    Out += Lines[i];
    if (i == Close) Out += (Out.back() == '\n' ? "" : "\n") + Policy;
  }
  return Out;
}

// Replaces Path's content, keeping its owner and mode; false when it cannot.
static bool ReplaceFile(const std::string& Path, const std::string& Text) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return false;
  std::string Tmp = Path + ".XXXXXX";
  int Fd = mkstemp(&Tmp[0]);
  if (Fd < 0) return false;
  bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  Ok = fchmod(Fd, St.st_mode & 07777) == 0 && Ok;
  Ok = fchown(Fd, St.st_uid, St.st_gid) == 0 && Ok;
  Ok = close(Fd) == 0 && Ok;
  Ok = Ok && rename(Tmp.c_str(), Path.c_str()) == 0;
  if (!Ok) unlink(Tmp.c_str());
  return Ok;
}

// Makes the PIN options of the queue's jobs private (policy kvxx): adds the
// policy to cupsd.conf ($CUPS_SERVERROOT; /etc/cups for the local server
// when $CUPS_SERVER names none, else nothing is changed), has cupsd read
// its configuration again (cupsctl writes back a setting as it is) and
// gives the queue the policy. False after a warning that says what the
// administrator must set.
static bool MarkPinsPrivate(const std::string& Queue) {
  const char* pRoot = getenv("CUPS_SERVERROOT");
  const char* pServer = getenv("CUPS_SERVER");
  bool Local = (pRoot && *pRoot) || !pServer || !*pServer;
  std::string Conf = std::string(pRoot && *pRoot ? pRoot : "/etc/cups") + "/cupsd.conf";
  char* pText = Local ? GetSavedFileContent(Conf.c_str(), nullptr) : nullptr;
  std::string Old = pText ? pText : "";
  std::string New = pText ? WithPinPolicy(Old) : std::string();
  PutMem(pText);
  bool Ok = !New.empty() && (New == Old || ReplaceFile(Conf, New));
  if (Ok && New != Old) {
    // Any setting cupsctl lists, written back unchanged, makes cupsd reload.
    char* pSettings = GetCmdResponseStr(CmdNone1, "=", {"cupsctl"});
    std::string Setting;
    for (const std::string& Line : SplitWords(pSettings ? pSettings : "", "\n"))
      if (Setting.empty() && Line[0] != '_') Setting = Line;
    PutMem(pSettings);
    Ok = !Setting.empty() && SysCmd(-CmdNone1, 1, {"cupsctl", Setting.c_str()}) == 0;
  }
  std::string Option = std::string("printer-op-policy=") + CupsPolicy;
  // cupsd takes a moment to come back with the new policy.
  int Status = 1;
  for (int Try = 0; Ok && Status && Try < 20; Try++) {
    if (Try) usleep(250000);
    Status = SysCmd(-CmdLpadmin, 0, {"-p", Queue.c_str(), "-o", Option.c_str()});
  }
  if (Ok && !Status) return true;
  Say("WARNING: queue %s: could not make PINs private; give it a policy whose JobPrivateValues "
      "name %s (cupsd.conf %s)",
      Queue.c_str(), CupsPinValues, Conf.c_str());
  return false;
}

// -cupsadd <queue> [-shared]: registers the queue in CUPS, shared with
// other machines or not, with the PIN options of its jobs private.
static int CupsAdd(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  std::string Ppd = PpdOfQueue(Queue);
  if (Ppd.empty()) Fail("no queue %s in the queue database or the printers file", Queue.c_str());
  char* pText = GetSavedFileContent(Ppd.c_str(), nullptr);
  if (!pText) Fail("can't read the PPD file %s", Ppd.c_str());
  std::string Copy = PassThroughPpd(pText);
  PutMem(pText);
  const char* pTmp = getenv("TMPDIR");
  std::string Tmp = std::string(pTmp && *pTmp ? pTmp : "/tmp") + "/kvqadmin.XXXXXX";
  int Fd = mkstemp(&Tmp[0]);
  if (Fd < 0) Fail("can't create a file in %s: %s", DirPart(Tmp).c_str(), strerror(errno));
  TempFileGuard Guard(Tmp.c_str());
  bool Ok = write(Fd, Copy.data(), Copy.size()) == static_cast<ssize_t>(Copy.size());
  if (close(Fd) != 0 || !Ok) Fail("can't write %s", Tmp.c_str());
  std::string Uri = std::string(CupsScheme) + ":/" + Queue;
  int Status = SysCmd(-CmdLpadmin, 1,
                      {"-p", Queue.c_str(), "-v", Uri.c_str(), "-P", Tmp.c_str(), "-o",
                       r.Shared ? "printer-is-shared=true" : "printer-is-shared=false", "-E"});
  if (Status) Fail("lpadmin did not register queue %s (status %d)", Queue.c_str(), Status);
  MarkPinsPrivate(Queue);
  printf("%s %s\n", Queue.c_str(), Uri.c_str());
  return 0;
}

// -cupsdel <queue>: removes the queue from CUPS.
static int CupsDelete(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  int Status = SysCmd(-CmdLpadmin, 1, {"-x", Queue.c_str()});
  if (Status) Fail("lpadmin did not remove queue %s (status %d)", Queue.c_str(), Status);
  return 0;
}

// ----------------------------------------------------------------- LPRng
// An LPRng queue of ours is a printcap entry whose input filter is kvlprng
// of this tool directory; LPRng runs it as its own user, which must be the
// spooler's user of the tool directory.

static const char LprngConfig[] = "/etc/lprng/lpd.conf";
static const char LprngDefaultPrintcap[] = "/etc/printcap";
static const char LprngDefaultUser[] = "daemon";
static const char LprngFilterName[] = "kvlprng";
// The script that keeps a spool root other than the default for the filter,
// whose environment LPRng sets.
static const char LprngFilterScript[] = "kvlprngif";
// Copies a user may ask for with lpr -#.
static const char LprngMaxCopies[] = "99";

// The value of "<key>=<value>" in LPRng's configuration, or Default.
static std::string LprngSetting(const char* pKey, const char* pDefault) {
  std::string Value = pDefault;
  UniqueFile f(OpenRegularFile(LprngConfig));
  std::string Line, Key = std::string(pKey) + "=";
  while (f && ReadWholeLine(f.get(), Line)) {
    std::string Word = FirstWord(Line);
    if (Word.compare(0, Key.size(), Key) == 0 && Word.size() > Key.size()) Value = Word.substr(Key.size());
  }
  return Value;
}

// The printcap LPRng reads: the first file of its printcap_path.
static std::string LprngPrintcap() {
  std::string Path = LprngSetting("printcap_path", LprngDefaultPrintcap);
  Path = Path.substr(0, Path.find(':'));
  return Path.empty() || Path[0] != '/' ? LprngDefaultPrintcap : Path;
}

// A printcap without the entry named Queue (its first name or an alias);
// *pFound and *pOurs say whether there was one and whether its input filter
// is this tool directory's. An entry runs from a line that begins with its
// names to the last line continued by a backslash or by leading blanks or ':'.
static std::string PrintcapWithout(const std::string& Text, const std::string& Queue, bool* pFound, bool* pOurs) {
  *pFound = *pOurs = false;
  std::vector<std::string> Lines;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    End = End == std::string::npos ? Text.size() : End + 1;
    Lines.push_back(Text.substr(Pos, End - Pos));
    Pos = End;
  }
  auto Continues = [](const std::string& Line) {
    size_t n = Line.find_last_not_of("\r\n");
    return n != std::string::npos && Line[n] == '\\';
  };
  auto Starts = [](const std::string& Line) {
    return !Line.empty() && !strchr(" \t:#\r\n", Line[0]);
  };
  std::string Ours = std::string("if=") + pToolPath + "/" + LprngFilterName;
  std::string Out;
  for (size_t i = 0; i < Lines.size();) {
    size_t End = i + 1;
    if (Starts(Lines[i]))
      while (End < Lines.size() && (Continues(Lines[End - 1]) || (!Starts(Lines[End]) && Lines[End][0] != '#' &&
                                                                   Lines[End].find_first_not_of(" \t\r\n") != std::string::npos)))
        End++;
    std::string Block;
    for (size_t k = i; k < End; k++) Block += Lines[k];
    std::string Names = Block.substr(0, Block.find_first_of(":\\\r\n"));
    bool Named = false;
    for (const std::string& Name : SplitWords(Names, "| \t"))
      Named = Named || Name == Queue;
    if (Starts(Lines[i]) && Named) {
      *pFound = true;
      *pOurs = Block.find(Ours) != std::string::npos;
      if (!*pOurs) Out += Block;
    } else {
      Out += Block;
    }
    i = End;
  }
  return Out;
}

// Reads a whole small file; "" when it is missing.
static std::string ReadSmallFile(const std::string& Path) {
  char* pText = GetSavedFileContent(Path.c_str(), nullptr);
  std::string Text = pText ? pText : "";
  if (pText) PutMem(pText);
  return Text;
}

// .kv_cfg of the tool directory names LPRng and LPRng's user as the
// spooler's user; words already there are kept.
static void MarkToolDirLprng(const std::string& User) {
  std::string Path = std::string(pToolPath) + "/.kv_cfg";
  std::string Text = ReadSmallFile(Path);
  bool HasLprng = false, HasUser = false;
  for (const std::string& Word : SplitWords(Text, " \t\r\n,")) {
    HasLprng = HasLprng || Word == "LPRng";
    HasUser = HasUser || Word.compare(0, 10, "SpoolUser=") == 0;
  }
  if (HasLprng && HasUser) return;
  if (!Text.empty() && Text.back() != '\n') Text += "\n";
  Text += std::string(HasLprng ? "" : "LPRng") + (HasLprng || HasUser ? "" : " ") +
          (HasUser ? "" : "SpoolUser=" + User) + "\n";
  InstallFile(Path, Text, 0644);
  printf("%s\n", Path.c_str());
}

// LPRng takes a changed printcap: its checks (which create the spool
// directory) and a re-read by a running lpd. Missing programs are skipped.
static void LprngReread() {
  if (TestCmd(CmdCheckpc) && SysCmd(-CmdCheckpc, 0, {"-f"}))
    Say("checkpc -f reported problems; run it to see them");
  if (TestCmd(CmdLpc)) SysCmd(-CmdLpc, 0, {"reread"});
}

// -lprngadd <queue>: the printcap entry (replacing one of ours of that name),
// the tool directory's spooler, the printer directory.
static int LprngAdd(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  if (Queue.find_first_of(":|\\#") != std::string::npos) Fail("'%s': not a printcap name", Queue.c_str());
  std::string Dir = PrinterDirOf(Queue);
  if (Dir.empty()) Fail("no queue %s in the queue database or the printers file", Queue.c_str());
  std::string Tool = pToolPath;
  if (Tool.find_first_of(":\\\n\r") != std::string::npos)
    Fail("the tool directory's name holds a character a printcap can't carry");
  std::string Printcap = LprngPrintcap();
  // Only LPRng's lpd reads the printcap; Debian's CUPS and LPRng exclude
  // each other, and an entry nobody reads would only look like a queue.
  if (!SniffLprng())
    Fail("LPRng's lpd is not the installed spooler (%s), so nothing reads %s; install LPRng (on Debian the package "
         "lprng, which replaces CUPS's lpr and lp) or use -cupsadd",
         TestCmd(CmdLpd) ? "lpd -V does not name LPRng" : "no lpd found", Printcap.c_str());
  bool Found, Ours;
  std::string Text = PrintcapWithout(ReadSmallFile(Printcap), Queue, &Found, &Ours);
  if (Found && !Ours) Fail("%s has an entry %s that is not one of ours; remove it first", Printcap.c_str(), Queue.c_str());

  std::string User = LprngSetting("user", LprngDefaultUser);
  MarkToolDirLprng(User);
  std::string Filter = Tool + "/" + LprngFilterName;
  const char* pRoot = getenv("OstrelSpoolRoot");
  if (pRoot && *pRoot && !strpbrk(pRoot, "\n\r")) {
    Filter = Tool + "/" + LprngFilterScript;
    InstallFile(Filter,
                "#!/bin/sh\n# LPRng input filter of the kvxx queues, written by kvqadmin -lprngadd.\n"
                "OstrelSpoolRoot=" + ShellQuote(pRoot) + "\nexport OstrelSpoolRoot\nexec " +
                    ShellQuote(Tool + "/" + LprngFilterName) + " \"$@\"\n",
                0755);
  }
  if (!Text.empty() && Text.back() != '\n') Text += "\n";
  Text += Queue + ":\\\n  :lp=/dev/null:\\\n  :if=" + Filter + ":\\\n  :sh:mx=0:mc=" + LprngMaxCopies + ":\n";
  InstallFile(Printcap, Text, 0644);
  SetUpPrinterDir(Dir);
  LprngReread();
  printf("%s %s\n", Queue.c_str(), Printcap.c_str());
  return 0;
}

// -lprngdel <queue>: removes our printcap entry of the queue.
static int LprngDelete(const Request& r) {
  const std::string& Queue = r.Operands[0];
  CheckWord(1, Queue);
  std::string Printcap = LprngPrintcap();
  bool Found, Ours;
  std::string Text = PrintcapWithout(ReadSmallFile(Printcap), Queue, &Found, &Ours);
  if (!Found) Fail("%s has no entry %s", Printcap.c_str(), Queue.c_str());
  if (!Ours) Fail("the entry %s of %s is not one of ours; left alone", Queue.c_str(), Printcap.c_str());
  InstallFile(Printcap, Text, 0644);
  LprngReread();
  return 0;
}

// The spooler's queue of a queue that -delete removes, by the spoolers the
// tool directory's .kv_cfg names: CUPS's queue when its device is ours
// (kvxx:/<queue>), LPRng's printcap entry when its filter is ours. One
// that is not ours stays and is named; a failed removal ends the program
// before the queue database is changed.
static void RemoveSpoolerQueue(const std::string& Queue) {
  bool Cups = false, Lprng = false;
  for (const std::string& Word : SplitWords(ReadSmallFile(std::string(pToolPath) + "/.kv_cfg"), " \t\r\n,")) {
    Cups = Cups || Word == "CUPS";
    Lprng = Lprng || Word == "LPRng";
  }
  if (Cups && !CupsAnswers()) {
    Say("CUPS does not answer: the CUPS queue %s, if there is one, stays: kvqadmin -cupsdel %s removes it",
        Queue.c_str(), Queue.c_str());
  } else if (Cups) {
    std::string Line, Head = "device for " + Queue + ": ";
    for (const std::string& l : SplitWords(Lpstat(": ", "-v"), "\n"))
      if (l.compare(0, Head.size(), Head) == 0) Line = l.substr(Head.size());
    if (Line == std::string(CupsScheme) + ":/" + Queue) {
      int Status = SysCmd(-CmdLpadmin, 1, {"-x", Queue.c_str()});
      if (Status)
        Fail("lpadmin did not remove the CUPS queue %s (status %d); the queue is left as it was", Queue.c_str(),
             Status);
      printf("removed the CUPS queue %s\n", Queue.c_str());
    } else if (!Line.empty()) {
      Say("the CUPS queue %s (device %s) is not one of ours; it stays", Queue.c_str(), Line.c_str());
    }
  }
  if (!Lprng) return;
  std::string Printcap = LprngPrintcap();
  bool Found, Ours;
  std::string Text = PrintcapWithout(ReadSmallFile(Printcap), Queue, &Found, &Ours);
  if (Found && !Ours) Say("the entry %s of %s is not one of ours; it stays", Queue.c_str(), Printcap.c_str());
  if (!Found || !Ours) return;
  InstallFile(Printcap, Text, 0644);
  LprngReread();
  printf("removed the entry %s of %s\n", Queue.c_str(), Printcap.c_str());
}

#ifndef KV_NO_MAIN
int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvqadmin");
  ToolHelpOrVersion(argc, argv, "kvqadmin", UsageText);
  pToolPath = GetToolPath(argc > 0 ? argv[0] : nullptr);
  if (!pToolPath) Fail("can't find the tool directory of %s", argc > 0 ? argv[0] : "kvqadmin");
  Request r = ParseArgs(argc, argv);
  for (const auto& v : Verbs)
    if (r.Verb == v.pName) return v.Run(r);
  return KvExitToolUsage;
}
#endif
