// kvdb - reads and changes record databases (.xdb) from the command line.
//
//   kvdb [-b] list DB          every key, one per line
//   kvdb [-b] get DB KEY       the record's data on standard output
//   kvdb [-b] put DB KEY       stores standard input as the record's data
//   kvdb delete DB KEY         removes the record
//   kvdb [-b] dump DB          every record as text (format below)
//   kvdb [-b] load DB FILE     makes DB hold exactly the records of FILE
//                              (FILE "-" is standard input)
//   kvdb -h                    the usage text on standard output
//
// Flags may stand before or after the command and its arguments; "--" ends
// them (a KEY that begins with '-').
//
// DB is a database name below the "db" directory of the tool directory (the
// directory that holds kvdb): "que", "en_US/CoreString" (the file
// <tool>/db/en_US/CoreString.xdb). A DB that begins with '/' or '.' ("./x",
// "../x") or ends in ".xdb" is a path instead (".xdb" is added when its last
// part has no dot). A database that load or put creates is written in the
// typed format; an existing one keeps its format.
//
// Record text format (dump writes it, load reads it):
//   One record per line: KEY, one TAB, DATA, newline. In KEY and DATA these
//   escapes stand for bytes: \\ backslash, \t tab, \n line feed, \r carriage
//   return, \xHH any byte (two hex digits); every other byte stands for
//   itself (UTF-8 text is written as is). A line that starts with '#' and an
//   empty line are ignored (dump writes neither; a key that starts with '#'
//   is dumped as \x23). A line without a TAB, an unknown escape or a NUL in a
//   key is an error naming the file and line. Records load in file order; a
//   later record with the same key replaces the earlier one.
//
// Texts and NUL bytes: the records of catalogues and of the queue database
// are texts stored with their terminating NUL. Without -b kvdb treats every
// record as such a text: load and put store DATA followed by one NUL byte,
// dump and get show the data without that final NUL (a record that does not
// end in NUL is shown whole, with a warning, since loading it back would add
// one). With -b data are bytes exactly as stored: nothing is added or taken.
//
// Messages on standard error begin with "kvdb: "; those of the database
// layer keep their own form ("ERROR: Can't write to ..."). A refused command
// line is named in one line, followed by the usage text.
// Exit status: 0 done; 1 no such record or database, a database that is
// damaged or cannot be read, bad input or a failed write; 2 a refused command
// line.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/utils.h"

namespace {

const char* const KvdbText[] = {
    "Usage: kvdb [-b] list|get|put|delete|dump|load DB [KEY|FILE]\n"
    "  list DB        every key\n"
    "  get DB KEY     the record's data on standard output\n"
    "  put DB KEY     stores standard input under KEY\n"
    "  delete DB KEY  removes the record\n"
    "  dump DB        all records as text\n"
    "  load DB FILE   makes DB hold exactly the records of FILE (- for stdin)\n"
    "  -b             data are raw bytes: no NUL is added or removed\n"
    "  -h             this text\n"
    "Flags go before or after the command; -- ends them.\n"
    "DB is a name below the tool directory's db (en_US/CoreString), or a path\n"
    "(beginning with / or . or ending in .xdb)\n",                                           // 0
    "no database %s",                                                                          // 1
    "no record '%s' in %s",                                                                    // 2
    "%s is damaged at byte %d; the records after it are not shown",                            // 3
    "cannot read %s",                                                                          // 4
    "%s[%d]: %s",                                                                              // 5
    "warning: record '%s' of %s does not end in a NUL byte; kvdb -b dump keeps its exact bytes",  // 6
    "the data of a record cannot be empty",                                                    // 7
    "cannot open %s",                                                                          // 8
    "unknown option '%s'",                                                                     // 9
    "unknown command '%s'",                                                                    // 10
    "no command given",                                                                        // 11
    "%s needs %s",                                                                             // 12
    "unexpected argument '%s'",                                                                // 13
    "the database name is empty",                                                              // 14
};

struct KvdbArgs {
  int flBytes;       // -b: data are bytes as stored
  const char* pCmd;  // list, get, put, delete, dump, load
  const char* pDb;   // database name or path
  const char* pArg;  // KEY or FILE
};

}  // namespace

// The tool directory: where this executable lives.
static void SetToolPath(const char* pArgv0) { pToolPath = GetExeToolPath(pArgv0); }

// The name Dbm understands: a path becomes absolute; a name, also one with
// a '/' inside ("en_US/CoreString"), stays and lies below the db directory.
static std::string DbName(const char* pDb) {
  std::string Db = pDb;
  size_t Len = Db.size();
  int IsPath = Db[0] == '/' || Db[0] == '.' || (Len > 4 && Db.compare(Len - 4, 4, ".xdb") == 0);
  if (!IsPath || Db[0] == '/') return Db;
  char Cwd[PATH_MAX];
  if (!getcwd(Cwd, sizeof Cwd)) return "./" + Db;
  return std::string(Cwd) + "/" + Db;
}

// Makes the missing parent directories of a database path (mode 0755), so
// that a build can load straight into "<dir>/db/<lang>/<name>.xdb".
static void MakeParentDirs(const std::string& Name) {
  if (Name.empty() || Name[0] != '/') return;
  for (size_t Slash = 1; (Slash = Name.find('/', Slash)) != std::string::npos; Slash++)
    mkdir(Name.substr(0, Slash).c_str(), 0755);
}

// A refused command line: the reason in one line, then the usage text;
// exits KvExitToolUsage.
[[noreturn]] static void UsageError(const char* pFormat, const char* pArg, const char* pMore = nullptr) {
  errormsg(pFormat, pArg, pMore);
  fputs(KvdbText[0], stderr);
  exit(KvExitToolUsage);
}

// A failure: "kvdb: <message>" and KvExitToolFailed.
[[noreturn]] static void Fail(const char* pFormat, ...) KV_PRINTF(1, 2);
static void Fail(const char* pFormat, ...) {
  char Msg[2048];
  va_list Args;
  va_start(Args, pFormat);
  vsnprintf(Msg, sizeof Msg, pFormat, Args);
  va_end(Args);
  errormsg("%s", Msg);
  exit(KvExitToolFailed);
}

// The command and its arguments from anywhere in the command line, the
// flags from before, between or after them; exits on a refused line.
static void ParseArgs(int argc, char** argv, KvdbArgs* pArgs) {
  std::vector<const char*> Words;
  int flNoMore = 0;
  for (int i = 1; i < argc; i++) {
    const char* p = argv[i];
    if (flNoMore || p[0] != '-' || p[1] == 0) {
      Words.push_back(p);
    } else if (strcmp(p, "--") == 0) {
      flNoMore = 1;
    } else if (strcmp(p, "-b") == 0) {
      pArgs->flBytes = 1;
    } else if (strcmp(p, "-h") == 0 || strcmp(p, "--help") == 0) {
      fputs(KvdbText[0], stdout);
      exit(KvExitOk);
    } else {
      UsageError(KvdbText[9], p);
    }
  }
  static const struct {
    const char* pName;
    const char* pNeeds;
  } Commands[] = {
      {"list", "DB"},          {"get", "DB and KEY"},  {"put", "DB and KEY"},
      {"delete", "DB and KEY"}, {"dump", "DB"},        {"load", "DB and FILE"},
  };
  if (Words.empty()) UsageError("%s", KvdbText[11]);
  pArgs->pCmd = Words[0];
  const char* pNeeds = nullptr;
  for (const auto& c : Commands)
    if (strcmp(pArgs->pCmd, c.pName) == 0) pNeeds = c.pNeeds;
  if (!pNeeds) UsageError(KvdbText[10], pArgs->pCmd);
  size_t Want = strchr(pNeeds, ' ') ? 3 : 2;
  if (Words.size() < Want) UsageError(KvdbText[12], pArgs->pCmd, pNeeds);
  if (Words.size() > Want) UsageError(KvdbText[13], Words[Want]);
  pArgs->pDb = Words[1];
  pArgs->pArg = Want == 3 ? Words[2] : nullptr;
  if (!*pArgs->pDb) UsageError("%s", KvdbText[14]);
}

// Opens an existing database for reading; exits when there is none or it
// cannot be read (the database layer has said why).
static DbTHandle* OpenExisting(const KvdbArgs& Args) {
  DbTHandle* pDb = DbTOpen(DbName(Args.pDb).c_str(), DbTNoReload);
  if (pDb && pDb->ReadErr) exit(KvExitToolFailed);
  if (!pDb || !pDb->pBuf) Fail(KvdbText[1], Args.pDb);
  return pDb;
}

static void ReportDamage(const KvdbArgs& Args, const DbTHandle* pDb) {
  if (pDb->flDamaged) Fail(KvdbText[3], Args.pDb, pDb->Size);
}

// The data as shown: without -b, a text's final NUL is dropped.
static int ShownLength(const KvdbArgs& Args, const std::string& Data) {
  int Len = static_cast<int>(Data.size());
  if (!Args.flBytes && Len > 0 && Data[Len - 1] == '\0') Len--;
  return Len;
}

// The data of the record Key (empty when absent: *pFound 0).
static std::string RecordData(DbTHandle* pDb, const char* pKey, int* pFound) {
  std::string Data;
  int Size = DbmTGetRecordSize(pDb, pKey);
  *pFound = FindTRecord(pDb, pKey, nullptr);
  if (!*pFound) return Data;
  Data.resize(static_cast<size_t>(Size) + 1);
  if (Size > 0) DbmTGetRecord(pDb, pKey, &Data[0]);
  Data.resize(static_cast<size_t>(Size));
  return Data;
}

static int CmdList(const KvdbArgs& Args) {
  DbTHandle* pDb = OpenExisting(Args);
  DbTRecord Rec;
  std::string Line;
  for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1)) {
    Line.clear();
    DbmTextEscape(p->pKey, p->K - 1, 1, &Line);
    printf("%s\n", Line.c_str());
  }
  ReportDamage(Args, pDb);
  return KvExitOk;
}

static int CmdGet(const KvdbArgs& Args) {
  DbTHandle* pDb = OpenExisting(Args);
  int Found;
  std::string Data = RecordData(pDb, Args.pArg, &Found);
  if (!Found) Fail(KvdbText[2], Args.pArg, Args.pDb);
  fwrite(Data.data(), 1, static_cast<size_t>(ShownLength(Args, Data)), stdout);
  return KvExitOk;
}

static int CmdDump(const KvdbArgs& Args) {
  DbTHandle* pDb = OpenExisting(Args);
  std::string Line, Data;
  DbTRecord Rec;
  for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1)) {
    Data.assign(static_cast<size_t>(p->L - p->K - 2) + 1, '\0');
    pDb->Pos = p->DataPos;
    DbmTGetData(pDb, &Data[0], p->L - p->K - 2);
    Data.pop_back();
    if (!Args.flBytes && (Data.empty() || Data.back() != '\0')) errormsg(KvdbText[6], p->pKey, Args.pDb);
    Line.clear();
    DbmTextEscape(p->pKey, p->K - 1, 1, &Line);
    Line += '\t';
    DbmTextEscape(Data.data(), ShownLength(Args, Data), 0, &Line);
    Line += '\n';
    fwrite(Line.data(), 1, Line.size(), stdout);
  }
  ReportDamage(Args, pDb);
  return KvExitOk;
}

// The whole of a file or of standard input ("-"); exits when unreadable.
static std::string ReadInput(const char* pPath) {
  FILE* f = strcmp(pPath, "-") == 0 ? stdin : fopen(pPath, "rb");
  if (!f) Fail(KvdbText[8], pPath);
  std::string Text;
  char Buf[8192];
  size_t n;
  while ((n = fread(Buf, 1, sizeof Buf, f)) > 0) Text.append(Buf, n);
  int Failed = ferror(f);
  if (f != stdin) fclose(f);
  if (Failed) Fail(KvdbText[4], pPath);
  return Text;
}

// Adds a text's NUL unless the data are bytes.
static std::string StoredData(const KvdbArgs& Args, std::string Data) {
  if (!Args.flBytes) Data += '\0';
  if (Data.empty()) Fail("%s", KvdbText[7]);
  return Data;
}

static int CmdPut(const KvdbArgs& Args) {
  std::string Data = StoredData(Args, ReadInput("-"));
  MakeParentDirs(DbName(Args.pDb));
  DbTHandle* pDb = DbTOpen(DbName(Args.pDb).c_str(), 0);
  if (!pDb || !DbmTPutRecord(pDb, Args.pArg, Data.data(), static_cast<int>(Data.size()))) return KvExitToolFailed;
  return KvExitOk;
}

static int CmdDelete(const KvdbArgs& Args) {
  DbTHandle* pDb = OpenExisting(Args);
  ReportDamage(Args, pDb);
  if (!FindTRecord(pDb, Args.pArg, nullptr)) Fail(KvdbText[2], Args.pArg, Args.pDb);
  return DbmTDeleteRecord(pDb, Args.pArg) ? KvExitOk : KvExitToolFailed;
}

// The records of a text in the order they are stored: a later line with the
// same key replaces the earlier one and takes its place. Exits at the first
// bad line, before anything is changed.
static std::vector<std::pair<std::string, std::string>> ParseRecords(const KvdbArgs& Args, const std::string& Text) {
  std::vector<std::pair<std::string, std::string>> Lines;
  std::string Key, Data;
  int LineNo = 0;
  for (size_t Start = 0; Start < Text.size(); LineNo++) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string_view Line(Text.data() + Start, End - Start);
    Start = End + 1;
    const char* pWhy = nullptr;
    int Got = DbmTextParseLine(Line, &Key, &Data, &pWhy);
    if (Got < 0) Fail(KvdbText[5], Args.pArg, LineNo + 1, pWhy);
    if (Got > 0) Lines.emplace_back(Key, StoredData(Args, Data));
  }
  std::unordered_map<std::string, size_t> Last;
  for (size_t i = 0; i < Lines.size(); i++) Last[Lines[i].first] = i;
  std::vector<std::pair<std::string, std::string>> Records;
  for (size_t i = 0; i < Lines.size(); i++)
    if (Last[Lines[i].first] == i) Records.push_back(std::move(Lines[i]));
  return Records;
}

// Every key is new after the clear, so the records are appended without a
// lookup: loading takes time linear in the size of the text.
static int CmdLoad(const KvdbArgs& Args) {
  std::vector<std::pair<std::string, std::string>> Records = ParseRecords(Args, ReadInput(Args.pArg));
  MakeParentDirs(DbName(Args.pDb));
  DbTHandle* pDb = DbTOpen(DbName(Args.pDb).c_str(), DbTNoReload | DbTNoWrite);
  if (!pDb) return KvExitToolFailed;
  DbTClear(pDb);
  for (const auto& r : Records)
    if (!DbmTAddRecord(pDb, r.first.c_str(), r.second.data(), static_cast<int>(r.second.size())))
      return KvExitToolFailed;
  return DbmTArchiveDb(pDb) ? KvExitOk : KvExitToolFailed;
}

int main(int argc, char** argv) {
  pProgName = SaveStr("%s", "kvdb");
  ToolHelpOrVersion(argc, argv, "kvdb", KvdbText[0]);
  SetToolPath(argv[0]);
  KvdbArgs Args = {};
  ParseArgs(argc, argv, &Args);
  static const struct {
    const char* pName;
    int (*Run)(const KvdbArgs&);
  } Commands[] = {
      {"list", CmdList}, {"get", CmdGet}, {"put", CmdPut}, {"delete", CmdDelete}, {"dump", CmdDump}, {"load", CmdLoad},
  };
  int Status = KvExitToolUsage;
  for (const auto& c : Commands)
    if (strcmp(Args.pCmd, c.pName) == 0) Status = c.Run(Args);
  fflush(stdout);
  return Status;
}
