// kvqadmin.cc - queue administration for the queue database "que" of the
// tool directory: lists the queues (-LQ, the form the print program reads),
// adds or replaces, shows and deletes a queue, and shows or sets the default
// queue. Every change is made in memory and written with one replace of the
// database file, so a failed write leaves the database as it was.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"

static const char UsageText[] =
    "Usage: kvqadmin -LQ\n"
    "       kvqadmin -add <queue> -printer <host|device> -lprq <lpr queue> -ppd <file>\n"
    "                -conn <0-4> [-banner <n>] [-lpd <n>] [-features <n>]\n"
    "                [-psname <name>] [-default]\n"
    "       kvqadmin -delete <queue>\n"
    "       kvqadmin -show <queue>\n"
    "       kvqadmin -default [<queue>]\n"
    "\n"
    "  -LQ       list the queues, one per line: queue name, then printer\n"
    "  -add      add a queue, or replace the description of an existing one\n"
    "            (its saved settings and profiles are kept)\n"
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
    "  -delete   delete a queue with its saved settings and profiles\n"
    "  -show     show a queue\n"
    "  -default  show the default queue, or make <queue> the default\n";

static const char* const ConnTypeNames[] = {"NIS", "SERVER", "DIRECT", "NIS", "DIRECT"};

[[noreturn]] static void Usage() {
  fputs(UsageText, stderr);
  exit(1);
}

// The open queue database with changes kept in memory until Save. A damaged
// database is read up to the damage but never changed.
static DbTHandle* OpenQueDb(bool ForChange) {
  DbTHandle* pDb = DbTOpen(QueDbName, DbTNoReload | DbTNoWrite);
  if (!pDb) ErrorMsg(2, 1, "can't open the queue database %s/db/%s.xdb", pToolPath, QueDbName);
  if (ForChange && pDb->flDamaged)
    ErrorMsg(2, 1, "the queue database %s is damaged; it is left unchanged", pDb->pPath);
  return pDb;
}

// Writes all changes with one replace of the file; exits 1 when it fails.
static void Save(DbTHandle* pDb) {
  if (!DbmTArchiveDb(pDb)) {
    ErrorMsg(2, 1, "the queue database was not changed");
  }
}

// The record's text (NUL-terminated) or "" when absent.
static std::string GetText(DbTHandle* pDb, const std::string& Key) {
  char Small[512];
  char* pBuf = Small;
  int n = DbmTGetRecordV(pDb, Key.c_str(), &pBuf, sizeof Small);
  std::string Text;
  if (n > 0) Text = std::string(pBuf, static_cast<size_t>(n)).c_str();
  if (pBuf != Small) PutMem(pBuf);
  return Text;
}

// Puts the record in memory; a refused record ends the program before
// anything is written.
static void PutRecord(DbTHandle* pDb, const std::string& Key, const std::string& Data) {
  if (!DbmTPutRecord(pDb, Key.c_str(), Data.c_str(), static_cast<int>(Data.size()) + 1)) {
    ErrorMsg(2, 1, "the queue database was not changed");
  }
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

static void CheckWord(int Word, const char* pValue) {
  if (const char* pWhy = CheckQueWord(Word, pValue)) ErrorMsg(2, 1, "'%s': %s", pValue ? pValue : "", pWhy);
}

static bool QueueExists(DbTHandle* pDb, const char* pQueue) { return DbmTGetRecordSize(pDb, pQueue) > 0; }

// -LQ: the database's queues, then those of the printers file, once each.
static int ListQueues() {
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
  UniqueFile f(fopen(PrinterConfigFile(), "r"));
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

// The value after option argv[i]; a missing value is a usage error.
static const char* TakeValue(int argc, char** argv, int& i) {
  if (i + 1 >= argc) Usage();
  return argv[++i];
}

// -add <queue> ...: validates every field, then writes the description (and
// the printer's PostScript name, the default) in one replace.
static int AddQueue(int argc, char** argv) {
  const char* pQueue = nullptr;
  const char* pPrinter = nullptr;
  const char* pLprq = nullptr;
  const char* pPpd = nullptr;
  const char* pConn = nullptr;
  const char* pBanner = "0";
  const char* pLpd = "0";
  const char* pFeatures = "1";
  const char* pPSName = nullptr;
  bool MakeDefault = false;
  for (int i = 1; i < argc; i++) {
    std::string Opt = argv[i];
    if (Opt == "-add")
      pQueue = TakeValue(argc, argv, i);
    else if (Opt == "-printer")
      pPrinter = TakeValue(argc, argv, i);
    else if (Opt == "-lprq")
      pLprq = TakeValue(argc, argv, i);
    else if (Opt == "-ppd")
      pPpd = TakeValue(argc, argv, i);
    else if (Opt == "-conn")
      pConn = TakeValue(argc, argv, i);
    else if (Opt == "-banner")
      pBanner = TakeValue(argc, argv, i);
    else if (Opt == "-lpd")
      pLpd = TakeValue(argc, argv, i);
    else if (Opt == "-features")
      pFeatures = TakeValue(argc, argv, i);
    else if (Opt == "-psname")
      pPSName = TakeValue(argc, argv, i);
    else if (Opt == "-default")
      MakeDefault = true;
    else
      Usage();
  }
  if (!pQueue || !pPrinter || !pLprq || !pPpd || !pConn) {
    fputs("kvqadmin: -add needs -printer, -lprq, -ppd and -conn\n", stderr);
    Usage();
  }
  CheckWord(1, pQueue);
  CheckWord(2, pPrinter);
  CheckWord(3, pLprq);
  CheckWord(4, pPpd);
  CheckWord(5, pConn);
  CheckWord(6, pBanner);
  CheckWord(7, pLpd);
  CheckWord(8, pFeatures);
  if (pPSName) CheckWord(0, pPSName);

  // A device is written to directly: it must be a DIRECT queue without LPD.
  int Conn = atoi(pConn);
  if (pPrinter[0] == '/' && ((Conn != 2 && Conn != 4) || atoi(pLpd) != 0))
    ErrorMsg(2, 1, "'%s': a device path needs connection type 2 or 4 and -lpd 0", pPrinter);
  std::string PpdPath = std::string(pToolPath) + "/ppd/" + pPpd;
  struct stat St;
  if (stat(PpdPath.c_str(), &St) != 0 || !S_ISREG(St.st_mode))
    ErrorMsg(2, 1, "'%s': no such PPD file %s", pPpd, PpdPath.c_str());

  DbTHandle* pDb = OpenQueDb(true);
  std::string Text = std::string(pQueue) + " " + pPrinter + " " + pLprq + " " + pPpd + " " +
                     std::to_string(Conn) + " " + std::to_string(atoi(pBanner)) + " " +
                     std::to_string(atoi(pLpd)) + " " + std::to_string(atoi(pFeatures)) + " 0 0";
  PutRecord(pDb, pQueue, Text);
  if (pPSName) {
    // The printer's record: 4 bytes (a count), then its PostScript name.
    std::string Count(4, '\0');
    Count += pPSName;
    PutRecord(pDb, std::string(pPrinter) + " count", Count);
  }
  if (MakeDefault) PutRecord(pDb, QueDefaultKey, pQueue);
  Save(pDb);
  return 0;
}

// -delete <queue>: the description, the saved settings (" **"), the
// profiles (" *<name>") and a default that names the queue.
static int DeleteQueue(const char* pQueue) {
  CheckWord(1, pQueue);
  DbTHandle* pDb = OpenQueDb(true);
  if (!QueueExists(pDb, pQueue)) ErrorMsg(2, 1, "no queue %s in the queue database", pQueue);
  std::string Own = std::string(pQueue) + " *";
  for (const auto& Key : Keys(pDb))
    if (Key == pQueue || Key.compare(0, Own.size(), Own) == 0) PurgeTRecord(pDb, Key.c_str(), 0);
  if (FirstWord(GetText(pDb, QueDefaultKey)) == pQueue) PurgeTRecord(pDb, QueDefaultKey, 0);
  Save(pDb);
  return 0;
}

// -default [<queue>]: shows the default queue, or sets it.
static int DefaultQueue(const char* pQueue) {
  DbTHandle* pDb = OpenQueDb(pQueue != nullptr);
  if (!pQueue) {
    std::string Default = FirstWord(GetText(pDb, QueDefaultKey));
    if (Default.empty()) {
      fputs("kvqadmin: no default queue\n", stderr);
      return 1;
    }
    printf("%s\n", Default.c_str());
    return 0;
  }
  CheckWord(1, pQueue);
  if (!QueueExists(pDb, pQueue)) ErrorMsg(2, 1, "no queue %s in the queue database", pQueue);
  PutRecord(pDb, QueDefaultKey, pQueue);
  Save(pDb);
  return 0;
}

// -show <queue>: the fields of its description.
static int ShowQueue(const char* pQueue) {
  CheckWord(1, pQueue);
  QueDbEntry e;
  if (!GetQueDbEntry(&e, pQueue)) ErrorMsg(2, 1, "no queue %s in the queue database", pQueue);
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
  printf("Default:         %s\n", e.IsDefault ? "yes" : "no");
  printf("Saved settings:  %s\n", e.pSettings ? "yes" : "no");
  return 0;
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvqadmin");
  pToolPath = GetToolPath(argv[0]);
  if (!pToolPath) ErrorMsg(2, 1, "can't find the tool directory of %s", argv[0]);
  if (argc < 2) Usage();
  std::string Cmd = argv[1];
  if (Cmd == "-LQ" && argc == 2) return ListQueues();
  if (Cmd == "-add") return AddQueue(argc, argv);
  if (Cmd == "-delete" && argc == 3) return DeleteQueue(argv[2]);
  if (Cmd == "-show" && argc == 3) return ShowQueue(argv[2]);
  if (Cmd == "-default" && argc <= 3) return DefaultQueue(argc == 3 ? argv[2] : nullptr);
  Usage();
}
