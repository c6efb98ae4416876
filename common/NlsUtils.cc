// NlsUtils.cc - message catalogues and the language of the run.
#include "common/NlsUtils.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"

DbTHandle* pDrvCoreDB = nullptr;
DbTHandle* pPrtHelpDB = nullptr;
DbTHandle* pPrtCoreDB = nullptr;
DbTHandle* pEngPrtStrDB = nullptr;
char* pNLSLang = nullptr;

// The language table text, kept once read.
static char* pLangTable = nullptr;

// The character set texts are shown in ("" until first needed), and whether
// it is UTF-8, the encoding of the catalogue files.
static std::string NlsCodeset;
static bool flNlsUtf8 = true;

static const char* const NlsEnglish = "en_US";
static const char* const NlsLangNotSet = "___LANG_NOT_SET___";
static const char* const NlsError = "Error";
static const char* const NlsEngDbError = "ERROR:  Could not open English database:  %s\n";
static const char* const NlsMaker = "Brenn";

// The largest record a catalogue can hold; FetchEngPrtStrDBValue's own
// buffer holds any of them.
static const int NlsMaxRecord = 65536;

// ---------------------------------------------------------------- files

static std::string ToolDir() { return pToolPath && *pToolPath ? pToolPath : "."; }

// "<tool>/db/<lang>/<name>.xdb"
static std::string CataloguePath(const char* pLang, const char* pName) {
  return ToolDir() + "/db/" + pLang + "/" + pName + ".xdb";
}

// Opens the catalogue file Path. DbTOpen takes a name that begins with
// neither '/' nor '.' for a database below the tool directory's db, so a
// relative path (a tool directory given relative to the working directory)
// gets "./" first.
static DbTHandle* OpenCatalogueFile(const std::string& Path, int Flags) {
  if (Path.empty() || Path[0] == '/' || Path[0] == '.') return DbTOpen(Path.c_str(), Flags);
  return DbTOpen(("./" + Path).c_str(), Flags);
}

// 1 when the file exists and holds something.
static int FileHasData(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0;
}

// ------------------------------------------------------ character set

// The character set of the user's locale: the system's answer for the
// locale the environment names, or, when that locale is not installed, the
// codeset part of LANG ("de_DE.ISO-8859-1" gives ISO-8859-1); UTF-8 when
// neither says.
static void ChooseCodeset() {
  if (!NlsCodeset.empty()) return;
  locale_t Loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (Loc) {
    NlsCodeset = nl_langinfo_l(CODESET, Loc);
    freelocale(Loc);
  } else {
    std::string Lang = getenv("LANG") ? getenv("LANG") : "";
    size_t Dot = Lang.find('.');
    if (Dot != std::string::npos) NlsCodeset = Lang.substr(Dot + 1, Lang.find('@', Dot) - Dot - 1);
  }
  if (NlsCodeset.empty()) NlsCodeset = "UTF-8";
  flNlsUtf8 = strcasecmp(NlsCodeset.c_str(), "UTF-8") == 0 || strcasecmp(NlsCodeset.c_str(), "utf8") == 0;
}

// Catalogue texts are UTF-8; a text with letters beyond ASCII is converted
// to the locale's character set (letters it lacks are transliterated). A
// text that cannot be converted stays as it is.
static void ToLocaleCodeset(std::string* pText) {
  bool Ascii = true;
  for (unsigned char c : *pText) Ascii &= c < 0x80;
  if (Ascii) return;
  ChooseCodeset();
  if (flNlsUtf8) return;
  iconv_t Cd = iconv_open((NlsCodeset + "//TRANSLIT").c_str(), "UTF-8");
  if (Cd == reinterpret_cast<iconv_t>(-1)) return;
  std::string Out(pText->size() * 4 + 16, '\0');
  char* pIn = &(*pText)[0];
  size_t InLeft = pText->size();
  char* pOut = &Out[0];
  size_t OutLeft = Out.size();
  size_t Result = iconv(Cd, &pIn, &InLeft, &pOut, &OutLeft);
  iconv_close(Cd);
  if (Result == static_cast<size_t>(-1)) return;
  Out.resize(Out.size() - OutLeft);
  *pText = Out;
}

// The text of pKey in pDb (cut at its first NUL), or false when the
// catalogue is null or has no such record.
static bool LookUp(DbTHandle* pDb, const char* pKey, std::string* pText) {
  if (!pDb || !pKey) return false;
  char Area[NLS_BUF_SIZE];
  char* pData = Area;
  int Len = DbmTGetRecordV(pDb, pKey, &pData, static_cast<int>(sizeof Area));
  if (Len <= 0 || !pData) {
    if (pData != Area) PutMem(pData);
    return false;
  }
  pText->assign(pData, strnlen(pData, static_cast<size_t>(Len)));
  if (pData != Area) PutMem(pData);
  ToLocaleCodeset(pText);
  return true;
}

// Copies pText into pBuf of Size bytes, cut to fit.
static char* CopyCut(char* pBuf, size_t Size, const std::string& Text) {
  if (!pBuf || Size == 0) return pBuf;
  size_t n = Text.size() < Size - 1 ? Text.size() : Size - 1;
  memcpy(pBuf, Text.data(), n);
  pBuf[n] = 0;
  return pBuf;
}

// ------------------------------------------------------- language table

// Appends one word of the table with the blank that follows every word.
static void PutWord(std::string* pOut, const std::string& Word) {
  pOut->append(Word);
  pOut->push_back(' ');
}

// Normalises one line of trans.conf into pOut.
static void NormaliseLine(const std::string& Line, std::string* pOut) {
  std::vector<std::string> Words;
  size_t i = 0;
  while (i < Line.size()) {
    char c = Line[i];
    if (c == '#') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
      continue;
    }
    if (c == '=') {
      Words.push_back("=");
      i++;
      continue;
    }
    size_t Start = i;
    while (i < Line.size() && !strchr(" \t\r\n=#", Line[i])) i++;
    Words.push_back(Line.substr(Start, i - Start));
  }
  // The word after "Default" and the line's last word end a table line.
  for (size_t w = 0; w < Words.size(); w++) {
    PutWord(pOut, Words[w]);
    bool AfterDefault = w > 0 && Words[w - 1] == "Default";
    if (w + 1 == Words.size() || AfterDefault) pOut->push_back('\n');
  }
}

char* ParseTransFile(const char* pName) {
  if (!pName) return nullptr;
  std::string Path = ToolDir() + "/" + pName;
  UniqueFile f(fopen(Path.c_str(), "r"));
  if (!f) return nullptr;
  std::string Table, Line;
  int c;
  while ((c = getc(f.get())) != EOF) {
    if (c == '\n') {
      NormaliseLine(Line, &Table);
      Line.clear();
    } else {
      Line.push_back(static_cast<char>(c));
    }
  }
  NormaliseLine(Line, &Table);
  if (Table.empty()) return nullptr;
  return SaveStr("%s", Table.c_str());
}

// The table from text 999_1 of the English core catalogue, read through a
// handle of its own that is closed again: the program's core catalogue is
// opened later, in the chosen language.
static char* ReadCatalogueTable() {
  std::string Path = CataloguePath(NlsEnglish, "CoreString");
  if (!FileHasData(Path)) return nullptr;
  DbTHandle* pDb = OpenCatalogueFile(Path, 0);
  if (!pDb) return nullptr;
  std::string Text;
  bool Found = LookUp(pDb, "999_1", &Text);
  DbTClose(pDb);
  if (!Found || Text.empty() || Text == NlsError) return nullptr;
  return SaveStr("%s", Text.c_str());
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The word that starts at p (up to a blank, tab, newline or the end).
static std::string WordAt(const char* p) {
  const char* e = p;
  while (*e && !IsBlank(*e) && *e != '\n') e++;
  return std::string(p, static_cast<size_t>(e - p));
}

// The language named after the first "Default" that starts a table line;
// "" when there is none or its line ends after it.
static std::string DefaultLanguage(const char* pTable) {
  for (const char* p = pTable; p && *p; p = strchr(p, '\n'), p = p ? p + 1 : nullptr) {
    if (strncmp(p, "Default", 7) != 0 || !(IsBlank(p[7]) || p[7] == '\n' || !p[7])) continue;
    const char* q = p + 7;
    while (IsBlank(*q)) q++;
    return WordAt(q);
  }
  return "";
}

// The language of the line that lists Word (" value ") after its "="; a
// value found left of a line's "=", or on a line without one (the "Default"
// line), does not count. "" when no line lists it.
static std::string ListedLanguage(const char* pTable, const std::string& Word) {
  for (const char* pHit = strstr(pTable, Word.c_str()); pHit;
       pHit = strstr(pHit + 1, Word.c_str())) {
    const char* pLine = pHit;
    while (pLine > pTable && pLine[-1] != '\n') pLine--;
    const char* pEq =
        static_cast<const char*>(memchr(pLine, '=', static_cast<size_t>(pHit - pLine)));
    if (!pEq) continue;
    std::string Lang = WordAt(pLine);
    if (!Lang.empty() && Lang != "=") return Lang;
  }
  return "";
}

const char* GetDesiredNLSLang() {
  if (pNLSLang) return pNLSLang;
  const char* pLang = getenv("LANG");
  if (!pLang) pLang = NlsLangNotSet;
  std::string Word = " " + std::string(pLang, strcspn(pLang, ".")) + " ";

  if (!pLangTable) pLangTable = ParseTransFile("trans.conf");
  if (!pLangTable) pLangTable = ReadCatalogueTable();

  std::string Lang;
  if (pLangTable) {
    Lang = ListedLanguage(pLangTable, Word);
    if (Lang.empty()) Lang = DefaultLanguage(pLangTable);
  }
  if (Lang.empty()) Lang = NlsEnglish;
  pNLSLang = SaveStr("%s", Lang.c_str());
  return pNLSLang;
}

void NlsForgetLanguage() {
  PutMem(pNLSLang);
  PutMem(pLangTable);
  pNLSLang = nullptr;
  pLangTable = nullptr;
  NlsCodeset.clear();
}

// ----------------------------------------------------------- catalogues

DbTHandle* NlsOpenDB(const char* pName, int Flags) {
  if (!pName) return nullptr;
  const char* pLang = GetDesiredNLSLang();
  std::string Path = CataloguePath(pLang, pName);
  DbTHandle* pDb = OpenCatalogueFile(Path, Flags);
  if (strncmp(pLang, NlsEnglish, 5) != 0 || (pDb && pDb->pBuf)) return pDb;
  // Without its English catalogue the program has no texts at all.
  DbTClose(pDb);
  fprintf(stderr, NlsEngDbError, Path.c_str());
  return nullptr;
}

char* NlsFetchString(DbTHandle* pDb, char* pBuf, int Mode, ...) {
  va_list Args;
  va_start(Args, Mode);
  std::string Key;
  bool Bad = false;
  if (Mode == 0 || Mode == 3) {
    int Set = va_arg(Args, int);
    int Number = va_arg(Args, int);
    Bad = Set == 0 || Number == 0;
    Key = std::to_string(Set) + "_" + std::to_string(Number);
  } else if (Mode == 1 || Mode == 2) {
    const char* pKey = va_arg(Args, const char*);
    Bad = !pDb || !pKey;
    if (pKey) Key = pKey;
  } else {
    Bad = true;
  }
  va_end(Args);

  std::string Text;
  if (Bad) {
    Text = NlsError;
  } else if (!LookUp(pDb, Key.c_str(), &Text)) {
    Text = Key;
  }
  // Mode 3 hands out texts of any length; the others fill the caller's buffer.
  if (Mode == 3 || !pBuf) return SaveStr("%s", Text.c_str());
  return CopyCut(pBuf, NLS_BUF_SIZE, Text);
}

// ------------------------------------------------- formats from catalogues

// Argument classes of printf conversions: what va_arg each one reads.
enum : char {
  ArgInt = 'i',
  ArgLong = 'l',
  ArgLongLong = 'q',
  ArgIntMax = 'j',
  ArgSize = 'z',
  ArgPtrDiff = 't',
  ArgDouble = 'd',
  ArgLongDouble = 'D',
  ArgString = 's',
  ArgWideString = 'S',
  ArgWideChar = 'C',
  ArgPointer = 'p'
};

// The class of an integer conversion with the length modifier Len ('H' for
// hh, 'q' for ll); 0 when the modifier does not go with integers.
static char IntegerClass(char Len) {
  static const struct {
    char Len;
    char Class;
  } Table[] = {{0, ArgInt},        {'H', ArgInt},    {'h', ArgInt},  {'l', ArgLong},
               {'q', ArgLongLong}, {'j', ArgIntMax}, {'z', ArgSize}, {'t', ArgPtrDiff}};
  for (const auto& t : Table)
    if (t.Len == Len) return t.Class;
  return 0;
}

// The argument class of conversion letter c with length modifier Len; 0 for
// %n, a '%' at the end of the text and anything unknown.
static char ConversionClass(char c, char Len) {
  if (c && strchr("diouxX", c)) return IntegerClass(Len);
  if (c == 'c') return !Len ? ArgInt : Len == 'l' ? ArgWideChar : 0;
  if (c == 's') return !Len ? ArgString : Len == 'l' ? ArgWideString : 0;
  if (c && strchr("fFeEgGaA", c))
    return Len == 'L' ? ArgLongDouble : !Len || Len == 'l' ? ArgDouble : 0;
  if (c == 'p') return !Len ? ArgPointer : 0;
  return 0;
}

// Skips digits.
static const char* SkipDigits(const char* p) {
  while (*p >= '0' && *p <= '9') p++;
  return p;
}

// Appends the argument classes of pFormat's conversions to pClasses; false
// when pFormat is not a plain printf format.
static bool ParseConversions(const char* pFormat, std::string* pClasses) {
  for (const char* p = pFormat; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    // Numbered arguments ("%1$s") are refused: their order cannot be checked.
    if (*SkipDigits(p) == '$') return false;
    while (*p && strchr("-+ #0'", *p)) p++;
    // A '*' width or precision reads an int of its own.
    if (*p == '*') {
      pClasses->push_back(ArgInt);
      p++;
    }
    p = SkipDigits(p);
    if (*p == '.') {
      p++;
      if (*p == '*') {
        pClasses->push_back(ArgInt);
        p++;
      }
      p = SkipDigits(p);
    }
    char Len = 0;
    if ((*p == 'h' || *p == 'l') && p[1] == *p) {
      Len = *p == 'h' ? 'H' : 'q';
      p += 2;
    } else if (*p && strchr("hlLqjzt", *p)) {
      Len = *p++;
    }
    char Class = ConversionClass(*p, Len);
    if (!Class) return false;
    pClasses->push_back(Class);
  }
  return true;
}

int NlsSameConversions(const char* pText, const char* pFormat) {
  if (!pText || !pFormat) return 0;
  std::string TextClasses, FormatClasses;
  if (!ParseConversions(pText, &TextClasses) || !ParseConversions(pFormat, &FormatClasses))
    return 0;
  return TextClasses == FormatClasses;
}

// The format to use for text Set_Number: the catalogue's when it takes the
// same arguments as pEngFmt, else pEngFmt. False when the text is missing.
static bool ChooseFormat(DbTHandle* pDb, int Set, int Number, const char* pEngFmt,
                         std::string* pFormat) {
  std::string Key = std::to_string(Set) + "_" + std::to_string(Number);
  if (Set == 0 || Number == 0 || !LookUp(pDb, Key.c_str(), pFormat)) return false;
  if (!NlsSameConversions(pFormat->c_str(), pEngFmt ? pEngFmt : "")) {
    if (!pEngFmt) return false;
    pFormat->assign(pEngFmt);
  }
  return true;
}

std::string NlsCatText(DbTHandle* pDb, int Set, int Number, const char* pEnglish) {
  if (!pDb) return pEnglish;
  char* p = NlsFetchString(pDb, nullptr, 3, Set, Number);
  std::string Text = p ? p : "";
  PutMem(p);
  char Key[32];
  snprintf(Key, sizeof Key, "%d_%d", Set, Number);
  if (Text.empty() || Text == Key || Text == "Error") return pEnglish;
  return Text;
}

std::string NlsCatFormat(DbTHandle* pDb, int Set, int Number, const char* pEnglish) {
  std::string Text = NlsCatText(pDb, Set, Number, pEnglish);
  return NlsSameConversions(Text.c_str(), pEnglish) ? Text : pEnglish;
}

char* NlsFetchFormat(DbTHandle* pDb, int Set, int Number, const char* pEngFmt) {
  std::string Format;
  if (!ChooseFormat(pDb, Set, Number, pEngFmt, &Format)) Format = NlsError;
  return SaveStr("%s", Format.c_str());
}

// The catalogue text becomes the format only after ChooseFormat has checked
// its conversions against the built-in one the compiler checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int Nlsfprintf(FILE* pStream, DbTHandle* pDb, int Set, int Number, const char* pEngFmt, ...) {
  if (!pStream) return -1;
  std::string Format;
  if (!ChooseFormat(pDb, Set, Number, pEngFmt, &Format)) return fputs(NlsError, pStream);
  va_list Args;
  va_start(Args, pEngFmt);
  int n = vfprintf(pStream, Format.c_str(), Args);
  va_end(Args);
  return n;
}

char* Nlssprintf(char* pBuf, size_t Size, DbTHandle* pDb, int Set, int Number, const char* pEngFmt,
                 ...) {
  if (!pBuf || Size == 0) return pBuf;
  std::string Format;
  if (!ChooseFormat(pDb, Set, Number, pEngFmt, &Format)) return CopyCut(pBuf, Size, NlsError);
  va_list Args;
  va_start(Args, pEngFmt);
  vsnprintf(pBuf, Size, Format.c_str(), Args);
  va_end(Args);
  return pBuf;
}
#pragma GCC diagnostic pop

// ------------------------------------------------------------ converters

char* NlsGuiStrCvt(const char* pTemplate, int Set, char* pOut, size_t Size) {
  if (!pOut || Size == 0) return pOut;
  memset(pOut, 0, Size);
  if (!pTemplate) return pOut;
  std::string Out;
  int Number = 0;
  for (const char* p = pTemplate; *p; p++) {
    if (p[0] == '%' && p[1] == 's') {
      char* pText = NlsFetchString(pDrvCoreDB, nullptr, 3, Set, ++Number);
      Out += pText;
      PutMem(pText);
      p++;
    } else {
      Out.push_back(*p);
    }
  }
  return CopyCut(pOut, Size, Out);
}

void NlsTtyMenuCvt(char** ppDest, int Number) {
  if (!ppDest) return;
  *ppDest = NlsFetchString(pDrvCoreDB, nullptr, 3, 25, Number);
}

// ------------------------------------------------------------- redirects

char* FindRedirect(char* pText) {
  if (!pText) return nullptr;
  for (char* p = strstr(pText, "$$"); p; p = strstr(p + 1, "$$")) {
    char* pName = p + 2;
    char* pDot = pName;
    while (*pDot && *pDot != '.' && !IsBlank(*pDot) && *pDot != '\n' && *pDot != '$') pDot++;
    if (*pDot != '.' || pDot == pName || strncasecmp(pDot + 1, "redirect", 8) != 0) continue;
    *pDot = 0;
    return pName;
  }
  return nullptr;
}

const char* CheckForRedirect(char* pText, size_t Size) {
  static char Name[64];
  char* pName = FindRedirect(pText);
  if (!pName) return nullptr;
  CopyCut(Name, sizeof Name, pName);
  if (!pPrtHelpDB) pPrtHelpDB = NlsOpenDB("PrtHelp", 7);
  char* pHelp = NlsFetchString(pPrtHelpDB, nullptr, 1, Name);
  CopyCut(pText, Size, pHelp);
  PutMem(pHelp);
  return Name;
}

char* FetchEngPrtStrDBValue(const char* pKey, char* pBuf, size_t Size) {
  static char Value[NlsMaxRecord];
  if (!pKey) return nullptr;
  if (!pEngPrtStrDB) pEngPrtStrDB = OpenCatalogueFile(CataloguePath(NlsEnglish, "PrtString"), 6);
  std::string Text;
  if (!LookUp(pEngPrtStrDB, pKey, &Text)) return nullptr;
  if (pBuf) return CopyCut(pBuf, Size, Text);
  return CopyCut(Value, sizeof Value, Text);
}

// ------------------------------------------------------------- the usage

// One usage line: text Set_Number of pDb as a printf format, or pEngFmt when
// the catalogue has no such text (or one whose conversions differ), so a
// damaged installation still shows its usage.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static void PrintUsageLine(FILE* pStream, DbTHandle* pDb, int Number, const char* pEngFmt, ...)
    __attribute__((format(printf, 4, 5)));
static void PrintUsageLine(FILE* pStream, DbTHandle* pDb, int Number, const char* pEngFmt, ...) {
  std::string Format;
  if (!pDb || !ChooseFormat(pDb, 20, Number, pEngFmt, &Format)) Format = pEngFmt;
  va_list Args;
  va_start(Args, pEngFmt);
  vfprintf(pStream, Format.c_str(), Args);
  va_end(Args);
}
#pragma GCC diagnostic pop

// Text 111: the direct-printing option, last of all when there are no queues.
static void PrintUsageXP(FILE* pStream, DbTHandle* pDb) {
  PrintUsageLine(pStream, pDb, 111,
                 "      -XPppd:pname:sd ==> ppd is the basename of the printer definition file\n"
                 "                          pname is either the IP or Hostname of the printer\n"
                 "                          sd specifies an existing print spool directory\n");
}

void NlsPrintUsage(FILE* pStream, DbTHandle* pDb, const char* pProgName, int flToolCfg3) {
  if (!pStream) return;
  const char* pName = pProgName ? pProgName : "";
  PrintUsageLine(pStream, pDb, 100, "\nUsage:\n");
  PrintUsageLine(pStream, pDb, 101, "    %s [options] file ...\n\n    Options:\n", pName);
  PrintUsageLine(pStream, pDb, 102,
                 "      -c#             ==> number of copies to print\n"
                 "      -uUser_name     ==> user name for the job\n"
                 "      -JJob_name      ==> job name\n"
                 "      -TTitle         ==> job title\n");
  if (!flToolCfg3) PrintUsageXP(pStream, pDb);
  PrintUsageLine(pStream, pDb, 103,
                 "      -t              ==> use the text dialog, never the graphical one\n"
                 "      -v              ==> print the program version\n");
  if (!flToolCfg3) {
    PrintUsageLine(pStream, pDb, 104, "      -Pprinter_name  ==> printer queue name\n");
    PrintUsageLine(pStream, pDb, 105,
                   "      -dprinter_name  ==> printer queue name (same as -P)\n");
    PrintUsageLine(pStream, pDb, 106,
                   "      -sProfile_name  ==> use a settings profile saved for the queue\n");
    PrintUsageLine(pStream, pDb, 107, "      -nb             ==> no banner page\n");
  }
  PrintUsageLine(pStream, pDb, 108,
                 "      -oOptions       ==> print a list of all options available for a printer.\n");
  PrintUsageLine(pStream, pDb, 109,
                 "      -oOption_name   ==> set the option_name printer feature.\n"
                 "      -F#             ==> font size for text files (4 to 40)\n"
                 "      -FC             ==> convert non-printable characters of text files\n"
                 "      -FP [phonebook] ==> edit a fax phonebook\n");
  if (!flToolCfg3) {
    PrintUsageLine(pStream, pDb, 110,
                   "      -DL             ==> download: send the files to the printer unchanged\n");
  } else {
    PrintUsageXP(pStream, pDb);
  }
}

void NlsPrintQueueList(FILE* pStream, DbTHandle* pDb, const char* pQueueList,
                       const char* pDefaultQueue) {
  if (!pStream) return;
  PrintUsageLine(pStream, pDb, 116, "\nAvailable %s print queues:%s\n", NlsMaker,
                 pQueueList ? pQueueList : "");
  if (pDefaultQueue && *pDefaultQueue)
    PrintUsageLine(pStream, pDb, 117, "Default %s print queue: %s\n", NlsMaker, pDefaultQueue);
  else
    PrintUsageLine(pStream, pDb, 118, "No default print queue is set.\n");
}
