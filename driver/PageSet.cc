// PageSet.cc - the pages a job prints of each document (see PageSet.h).
#include "driver/PageSet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

PageSet JobPages = {{0}, 1, 0};

// Sheets of Nup pages: the page's own showpage does nothing while it is
// placed, the sheet is shown once it is full. A prolog that binds showpage
// binds this procedure, which it cannot replace by the operator.
static const char PageSetNupProcs[] =
    "%%BeginResource: procset KvNup\n"
    "/KvNupDict 8 dict def KvNupDict /RealShowpage /showpage load put\n"
    "userdict /showpage { KvNupDict /Placing known { } { KvNupDict /RealShowpage get exec } ifelse } put\n"
    "/KvNupBegin { KvNupDict begin /N exch def /Slot exch def\n"
    "  /Placing true def\n"
    "  currentpagedevice /PageSize get aload pop /H exch def /W exch def end\n"
    "  userdict /KvNupSaved save put KvNupDict begin\n"
    "  N 2 eq {\n"
    "    90 rotate 0 W neg translate\n"
    "    /S H 2 div W div W H div 2 copy gt { exch } if pop def\n"
    "    Slot H 2 div mul H 2 div S W mul sub 2 div add W S H mul sub 2 div translate\n"
    "  } {\n"
    "    /S 0.5 def\n"
    "    Slot 2 mod W 2 div mul 1 Slot 2 idiv sub H 2 div mul translate\n"
    "  } ifelse\n"
    "  S S scale end } bind def\n"
    "/KvNupEnd { userdict /KvNupSaved get restore } bind def\n"
    "/KvNupSheet { KvNupDict /Placing undef showpage } bind def\n"
    "%%EndResource\n";

int PageSetActive(const PageSet* pSet) {
  if (!pSet) return 0;
  return pSet->Ranges[0] || pSet->Nup > 1 || pSet->flReverse ? 1 : 0;
}

// Reads a page number of up to 9 digits at *pp; 0 when there is none.
static long ReadPageNumber(const char** pp) {
  const char* p = *pp;
  long n = 0;
  int Digits = 0;
  while (isdigit(static_cast<unsigned char>(*p)) && Digits < 9) n = n * 10 + (*p++ - '0'), Digits++;
  if (isdigit(static_cast<unsigned char>(*p))) return 0;
  *pp = p;
  return n;
}

// Walks the range list: calls Take(first, last) per range (last 0: to the
// end). 0 when the list is malformed.
template <class F>
static int WalkRanges(const char* pText, F Take) {
  if (!pText) return 0;
  const char* p = pText;
  while (*p) {
    long First = ReadPageNumber(&p);
    if (First < 1) return 0;
    long Last = First;
    if (*p == '-') {
      p++;
      Last = *p && *p != ',' ? ReadPageNumber(&p) : 0;
      if (*p && *p != ',') return 0;
      if (Last != 0 && Last < First) return 0;
      if (Last == 0 && p[-1] != '-') return 0;
    }
    if (*p == ',') {
      p++;
      if (!*p) return 0;
    } else if (*p) {
      return 0;
    }
    if (Take(First, Last)) return 1;
  }
  return 1;
}

int ValidPageRanges(const char* pText) {
  if (!pText) return 0;
  if (!*pText) return 1;
  return WalkRanges(pText, [](long, long) { return false; });
}

int PageInRanges(const char* pRanges, int n) {
  if (!pRanges || !*pRanges) return 1;
  bool In = false;
  WalkRanges(pRanges, [&](long First, long Last) {
    In = n >= First && (Last == 0 || n <= Last);
    return In;
  });
  return In ? 1 : 0;
}

int TakePageSetWord(PageSet* pSet, const char* pWord) {
  if (!pSet || !pWord) return 0;
  const char* pEq = strchr(pWord, '=');
  if (!pEq) return 0;
  std::string_view Key(pWord, static_cast<size_t>(pEq - pWord));
  const char* pValue = pEq + 1;
  if (Key == "page-ranges") {
    if (strlen(pValue) >= sizeof pSet->Ranges || !ValidPageRanges(pValue)) return -1;
    snprintf(pSet->Ranges, sizeof pSet->Ranges, "%s", pValue);
    return 1;
  }
  if (Key == "number-up") {
    if (strcmp(pValue, "1") != 0 && strcmp(pValue, "2") != 0 && strcmp(pValue, "4") != 0) return -1;
    pSet->Nup = atoi(pValue);
    return 1;
  }
  if (Key == "outputorder") {
    if (strcmp(pValue, "reverse") != 0 && strcmp(pValue, "normal") != 0) return -1;
    pSet->flReverse = strcmp(pValue, "reverse") == 0 ? 1 : 0;
    return 1;
  }
  return 0;
}

namespace {
// The parts of a document: [0, PrologEnd) prolog, pages, [TrailerStart,
// end) trailer; each page from its %%Page: line to the next page.
struct DscParts {
  size_t HeaderEnd;  // where the procedures of N-up may go
  size_t PrologEnd;
  size_t TrailerStart;
  std::vector<std::pair<size_t, size_t>> Pages;  // body after the %%Page: line
};
}  // namespace

static bool StartsWith(std::string_view Line, const char* pPrefix) {
  return Line.substr(0, strlen(pPrefix)) == pPrefix;
}

// Finds the parts; false without a page comment outside embedded documents.
static bool SplitDsc(const std::string& In, int OwnText, DscParts* pParts) {
  if (!OwnText && In.compare(0, 11, "%!PS-Adobe-") != 0) return false;
  pParts->HeaderEnd = pParts->PrologEnd = pParts->TrailerStart = 0;
  int Depth = 0;
  bool InHeader = true;
  size_t PageStart = std::string::npos;
  for (size_t Pos = 0; Pos < In.size();) {
    size_t End = In.find('\n', Pos);
    End = End == std::string::npos ? In.size() : End + 1;
    std::string_view Line(In.data() + Pos, End - Pos);
    // The header comments end at %%EndComments or the first other line.
    if (InHeader && (OwnText || Pos > 0) && (!StartsWith(Line, "%%") || StartsWith(Line, "%%EndComments"))) {
      InHeader = false;
      pParts->HeaderEnd = StartsWith(Line, "%%EndComments") ? End : Pos;
    }
    if (StartsWith(Line, "%%BeginDocument")) Depth++;
    if (StartsWith(Line, "%%EndDocument") && Depth > 0) Depth--;
    if (Depth == 0 && StartsWith(Line, "%%Page:")) {
      if (PageStart != std::string::npos) pParts->Pages.back().second = Pos;
      if (pParts->Pages.empty()) pParts->PrologEnd = Pos;
      pParts->Pages.emplace_back(End, In.size());
      PageStart = Pos;
    } else if (Depth == 0 && !pParts->Pages.empty() && pParts->TrailerStart == 0 &&
               (StartsWith(Line, "%%Trailer") || StartsWith(Line, "%%EOF"))) {
      pParts->Pages.back().second = Pos;
      pParts->TrailerStart = Pos;
      PageStart = std::string::npos;
    }
    Pos = End;
  }
  if (pParts->Pages.empty()) return false;
  if (pParts->TrailerStart == 0) pParts->TrailerStart = In.size();
  if (InHeader || pParts->HeaderEnd > pParts->PrologEnd) pParts->HeaderEnd = pParts->PrologEnd;
  return true;
}

// The header with its %%Pages: count set to Sheets (an "(atend)" kept).
static std::string HeaderWithPages(std::string_view Header, int Sheets) {
  std::string Out;
  for (size_t Pos = 0; Pos < Header.size();) {
    size_t End = Header.find('\n', Pos);
    End = End == std::string_view::npos ? Header.size() : End + 1;
    std::string_view Line = Header.substr(Pos, End - Pos);
    if (StartsWith(Line, "%%Pages:") && Line.find("(atend)") == std::string_view::npos)
      Out += "%%Pages: " + std::to_string(Sheets) + "\n";
    else
      Out += Line;
    Pos = End;
  }
  return Out;
}

int ArrangePages(const std::string& In, const PageSet* pSet, int OwnText, std::string* pOut) {
  if (!pSet || !pOut) return 0;
  DscParts Parts;
  if (!SplitDsc(In, OwnText, &Parts)) return 0;
  std::vector<int> Chosen;
  for (size_t i = 0; i < Parts.Pages.size(); i++)
    if (PageInRanges(pSet->Ranges, static_cast<int>(i) + 1)) Chosen.push_back(static_cast<int>(i));
  int Nup = pSet->Nup == 2 || pSet->Nup == 4 ? pSet->Nup : 1;
  // Pages by sheet, then the sheets in the order asked for.
  std::vector<std::vector<int>> Sheets;
  for (size_t i = 0; i < Chosen.size(); i++) {
    if (i % Nup == 0) Sheets.emplace_back();
    Sheets.back().push_back(Chosen[i]);
  }
  if (pSet->flReverse) std::reverse(Sheets.begin(), Sheets.end());
  std::string_view View(In);
  std::string Out = HeaderWithPages(View.substr(0, Parts.HeaderEnd), static_cast<int>(Sheets.size()));
  if (Nup > 1) Out += PageSetNupProcs;
  Out += View.substr(Parts.HeaderEnd, Parts.PrologEnd - Parts.HeaderEnd);
  int SheetNo = 0;
  for (const std::vector<int>& Sheet : Sheets) {
    SheetNo++;
    Out += "%%Page: " + std::to_string(SheetNo) + " " + std::to_string(SheetNo) + "\n";
    int Slot = 0;
    for (int Page : Sheet) {
      auto [Start, End] = Parts.Pages[Page];
      if (Nup > 1) Out += std::to_string(Slot++) + " " + std::to_string(Nup) + " KvNupBegin\n";
      Out += View.substr(Start, End - Start);
      if (Nup > 1 && !Out.empty() && Out.back() != '\n') Out += '\n';
      if (Nup > 1) Out += "KvNupEnd\n";
    }
    if (Nup > 1) Out += "KvNupSheet\n";
  }
  Out += View.substr(Parts.TrailerStart);
  *pOut = std::move(Out);
  return 1;
}
