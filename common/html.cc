// html.cc - the help renderer: HTML help pages parsed into elements, laid
// out as text (rows of 132 columns, running text wrapped at blanks within
// 80) with tables drawn in characters, links, anchors and a back history.
#include "common/html.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MemMgr.h"
#include "common/utils.h"

// Messages of this module.
static const char HtmlError001[] = "Error in reading HTML file %s\n";
// Printed without arguments by HtmlHelp when a given buffer yields no file; HtmlError001 is used
// instead when a file name was given, and HtmlError003 by ProcessLink for a link whose file could
// not be read.
static const char HtmlError002[] = "Error reading HTML buffer\n";
static const char HtmlError003[] = "Error in reading file %s\n";

// Tags that the file reader acts on, and those the layout knows.
static const char HtmlFileTags[] = ",html,head,body,/html,";
// LayoutElement ignores any tag not listed here, so "title", "hr" or unknown tags produce nothing;
// "fitab" is treated like "table" everywhere in the layout.
static const char HtmlLayoutTags[] =
    ",p,/p,b,/b,font,/font,a,/a,tr,/tr,br,table,fitab,/table,td,/td,h1,h2,h3,h4,h5,h6,/h1,/h2,/h3,"
    "/h4,/h5,/h6,ol,/ol,li,/li,div,/div,img,";

// The Latin-1 entities, character 160 onwards, each followed by ";".
static const char HtmlEntities[] =
    ",nbsp;,iexcl;,cent;,pound;,curren;,yen;,brvbar;,sect;,uml;,copy;,ordf;,laquo;,not;,shy;,reg;,"
    "macr;,deg;,plusmn;,sup2;,sup3;,acute;,micro;,para;,middot;,cedil;,sup1;,ordm;,raquo;,frac14;,"
    "frac12;,frac34;,iquest;,Agrave;,Aacute;,Acirc;,Atilde;,Auml;,Aring;,AElig;,Ccedil;,Egrave;,"
    "Eacute;,Ecirc;,Euml;,Igrave;,Iacute;,Icirc;,Iuml;,ETH;,Ntilde;,Ograve;,Oacute;,Ocirc;,Otilde;,"
    "Ouml;,times;,Oslash;,Ugrave;,Uacute;,Ucirc;,Uuml;,Yacute;,THORN;,szlig;,agrave;,aacute;,"
    "acirc;,atilde;,auml;,aring;,aelig;,ccedil;,egrave;,eacute;,ecirc;,euml;,igrave;,iacute;,icirc;,"
    "iuml;,eth;,ntilde;,ograve;,oacute;,ocirc;,otilde;,ouml;,divide;,oslash;,ugrave;,uacute;,ucirc;,"
    "uuml;,yacute;,thorn;,yuml;,";

// Pixels per character.
static const int PixelsPerChar = 7;
// Columns of the centred title line, and of running text outside tables:
// the width of the screens both dialogs show help on.
static const int TitleColumns = 80;
// Default right edge of Layout; BuildTextImage restores it after a title has been allowed to run
// on to the full row.
static const int TextColumns = 80;

// One step of the history.
struct HtmlStep {
  // Back copies these three values into pCurFile, pCurPage and TargetPos; Target is an offset into
  // the page's text.
  HtmlFile* pFile;
  HtmlPage* pPage;
  int Target;
};

// Every file read so far, in reading order; FindHtmlFile searches it by name, and HtmlReset only
// sets the count back to zero.
static HtmlFile* Files[HtmlMaxFiles];
static int FileCnt = 0;
// The place being shown: HtmlCurrentPage and HtmlTargetPos return these, and navigation and
// history replace them.
static HtmlFile* pCurFile = nullptr;
static HtmlPage* pCurPage = nullptr;
static int TargetPos = 0;
// A stack of places to return to; pushes are dropped once HtmlMaxHistory steps are stored.
static HtmlStep History[HtmlMaxHistory];
static int HistoryCnt = 0;
// Set while ReadPages runs; HtmlProcessLink ignores clicks during that time.
static unsigned char flReading = 0;
// The file the help was opened on: Contents returns to its first page.
static HtmlFile* pHomeFile = nullptr;

// ------------------------------------------------------------ helpers

static std::vector<HtmlPage*> Pages(HtmlFile* f) {
  // Page records of the file in list order; a null file gives an empty vector.
  std::vector<HtmlPage*> v;
  if (!f) return v;
  for (void* p = ListWalk(f->pPages, 0); p; p = ListWalk(f->pPages, 1)) v.push_back(static_cast<HtmlPage*>(p));
  return v;
}

static std::vector<HtmlElement*> Elements(List* pList) {
  std::vector<HtmlElement*> v;
  for (void* p = ListWalk(pList, 0); p; p = ListWalk(pList, 1)) v.push_back(static_cast<HtmlElement*>(p));
  return v;
}

static std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

static bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of attribute pKey in an attribute text (quotes removed), or "".
static std::string Attribute(const char* pAttrs, const char* pKey, bool* pFound = nullptr) {
  if (pFound) *pFound = false;
  std::string a = pAttrs ? pAttrs : "";
  size_t i = 0;
  while (i < a.size()) {
    while (i < a.size() && IsWhite(a[i])) i++;
    size_t k = i;
    while (i < a.size() && !IsWhite(a[i]) && a[i] != '=') i++;
    std::string Key = a.substr(k, i - k);
    std::string Value;
    while (i < a.size() && IsWhite(a[i])) i++;
    if (i < a.size() && a[i] == '=') {
      i++;
      while (i < a.size() && IsWhite(a[i])) i++;
      // A value whose closing quote is missing runs to the end of the text.
      if (i < a.size() && (a[i] == '"' || a[i] == '\'')) {
        char q = a[i++];
        size_t v = i;
        while (i < a.size() && a[i] != q) i++;
        Value = a.substr(v, i - v);
        if (i < a.size()) i++;
      } else {
        size_t v = i;
        while (i < a.size() && !IsWhite(a[i])) i++;
        Value = a.substr(v, i - v);
      }
    }
    if (!Key.empty() && strcasecmp(Key.c_str(), pKey) == 0) {
      if (pFound) *pFound = true;
      return Value;
    }
    // An empty key means the scan stands at a lone "=" or at the end, so one more step keeps the
    // loop moving.
    if (Key.empty()) i++;
  }
  return std::string();
}

// ------------------------------------------------------------ parsing

// The byte an entity at p (just after "&") stands for; *pLen gets the
// characters it takes after the "&". -1 when it is no entity.
static int Entity(const char* p, int* pLen) {
  const char* pSemi = strchr(p, ';');
  // The ";" must come within 16 characters, otherwise the "&" stays as ordinary text.
  if (!pSemi || pSemi - p > 16) return -1;
  std::string Name(p, pSemi - p);
  *pLen = static_cast<int>(Name.size()) + 1;
  if (Name.size() >= 2 && Name[0] == '#') {
    for (size_t i = 1; i < Name.size(); i++)
      if (!isdigit(static_cast<unsigned char>(Name[i]))) return -1;
    // "#" with at most three digits, so atoi cannot overflow; "&#65;" gives 65 with *pLen 4,
    // counting the ";".
    if (Name.size() > 4) return -1;
    int v = atoi(Name.c_str() + 1);
    // Only bytes: numbers outside 1 .. 255 stay in the text.
    return v >= 1 && v <= 255 ? v : -1;
  }
  if (Name == "quot") return '"';
  if (Name.size() >= 16 || Name.empty()) return -1;
  // The first entry, nbsp, stands for byte 160, so a token at position n gives 159 + n; 0 from
  // FindToken means the name is not listed.
  int n = FindToken((Name + ";").c_str(), HtmlEntities);
  return n > 0 ? 159 + n : -1;
}

// A text run has a null Tag and its text as value; a tag keeps its attribute text as value. Length
// is the byte length of that value.
static void PushElement(List* pList, const char* pTag, const std::string& Value, HtmlAnchor* pAnchor) {
  HtmlElement e = {};
  e.Tag = pTag ? SaveStr("%s", pTag) : nullptr;
  e.pValue = SaveStr("%s", Value.c_str());
  e.Length = static_cast<int>(Value.size());
  e.pAnchor = pAnchor;
  ListPushItem(pList, &e, sizeof e);
}

// The anchor record of an "a" tag, or null without name or href.
static HtmlAnchor* NewAnchor(const char* pAttrs) {
  bool HasName = false, HasHref = false;
  std::string Name = Attribute(pAttrs, "name", &HasName);
  std::string Href = Attribute(pAttrs, "href", &HasHref);
  // An "a" without name and href gets no anchor, so LayoutElement treats it like plain markup.
  // When both are present, href wins.
  if (!HasName && !HasHref) return nullptr;
  HtmlAnchor* a = NewRec<HtmlAnchor>();
  a->Kind = HasHref ? HtmlAnchorHref : HtmlAnchorName;
  a->Target = SaveStr("%s", (HasHref ? Href : Name).c_str());
  return a;
}

// Reads the tag at f->Pos (just after "<") up to ">"; name and attributes.
static void ReadTag(HtmlFile* f, std::string* pName, std::string* pAttrs) {
  // Pos moves past the ">", or to the end of the content when no ">" follows.
  const char* p = f->pContent + f->Pos;
  const char* pEnd = strchr(p, '>');
  std::string Tag = pEnd ? std::string(p, pEnd - p) : std::string(p);
  f->Pos += static_cast<int>(Tag.size()) + (pEnd ? 1 : 0);
  size_t i = 0;
  while (i < Tag.size() && IsWhite(Tag[i])) i++;
  // The name ends at the first blank and is lowered; the attributes keep their case, since
  // Attribute compares keys without case. "A HREF=x" gives "a" and "HREF=x".
  size_t n = i;
  while (i < Tag.size() && !IsWhite(Tag[i])) i++;
  *pName = Lower(Tag.substr(n, i - n));
  *pAttrs = i < Tag.size() ? Tag.substr(i + 1) : std::string();
}

// Parses from the cursor up to the closing tag pClose into pList.
static void ParseHtml(HtmlFile* f, List* pList, const char* pClose) {
  // Text between tags is collected into Run and pushed as one element when a tag or the end of
  // input is reached.
  std::string Run;
  bool InRun = false;
  auto EndRun = [&]() {
    if (InRun && !Run.empty()) PushElement(pList, nullptr, Run, nullptr);
    Run.clear();
    InRun = false;
  };
  const char* c = f->pContent;
  while (c[f->Pos]) {
    char ch = c[f->Pos];
    if (ch == '<') {
      EndRun();
      f->Pos++;
      std::string Name, Attrs;
      ReadTag(f, &Name, &Attrs);
      // The closing tag ends the parse with Pos just past it, and it is not stored; text before it
      // was already pushed by EndRun.
      if (pClose && Name == pClose) return;
      // Stray markup such as "<>" gives an empty name and is dropped.
      if (Name.empty()) continue;
      PushElement(pList, Name.c_str(), Attrs, Name == "a" ? NewAnchor(Attrs.c_str()) : nullptr);
      continue;
    }
    f->Pos++;
    if (IsWhite(ch)) {
      // Any whitespace becomes a single blank. Leading whitespace of a run is dropped, but a
      // trailing blank is kept, so a run that is followed by a link still ends with the blank that
      // separates it from the link.
      if (InRun && !Run.empty() && !IsWhite(Run.back())) Run += ' ';
      continue;
    }
    if (ch == '&') {
      int Len = 0;
      int v = Entity(c + f->Pos, &Len);
      // Only a recognised entity is consumed; otherwise the "&" and the following text are read as
      // ordinary characters.
      if (v > 0) {
        f->Pos += Len;
        ch = static_cast<char>(v);
      }
    }
    InRun = true;
    Run += ch;
  }
  // Without pClose, or when it never appears, the parse runs to the end of the content.
  EndRun();
}

// ------------------------------------------------------------ layout

struct Cell {
  size_t First, Last;  // element range inside the cell
  int Percent;         // td width in per cent, 0 when none
  int Pixels;          // td width in pixels, 0 when none
};
struct Row {
  std::vector<Cell> Cells;
};
struct TableLayout {
  // Padding and Spacing are in characters (pixels / 7); Border is 0 or 1. Left and Top are the
  // layout cursor when the table was measured.
  int Left, Top, Width, Height, Padding, Spacing, Border;
  std::vector<int> RowHeights, ColWidths;
  std::vector<Row> Rows;
  size_t End;  // index of the closing /table element
};

// A grid of rows, each HtmlColumns wide, grown on demand, with a cursor (Line, Col) kept inside
// the columns CellLeft .. CellRight - 1. ListCounter is -1 outside "ol". pOpenLink is the href
// anchor waiting for its "/a".
struct Layout {
  std::vector<std::string> Rows;
  std::vector<HtmlElement*> Body;
  HtmlPage* pPage;
  int Line = 0, Col = 0;
  int CellLeft = 0, CellRight = TextColumns;  // columns text may use
  bool InCell = false;
  int ListCounter = -1;
  HtmlAnchor* pOpenLink = nullptr;

  void Put(int l, int c, char ch) {
    if (l < 0 || c < 0 || c >= HtmlColumns) return;
    while (static_cast<int>(Rows.size()) <= l) Rows.push_back(std::string(HtmlColumns, ' '));
    Rows[l][c] = ch;
  }
  void NewLine(int n = 1) {
    Line += n;
    Col = CellLeft;
  }
  void Write(const std::string& Text) {
    for (char ch : Text) {
      // Wrapping happens character by character, so here a word may be cut at CellRight;
      // WriteWords avoids that for running text.
      if (Col >= CellRight) NewLine();
      Put(Line, Col++, ch);
    }
  }
  // Running text breaks at its blanks: a word that would pass the right
  // edge starts the next line, without the blanks before it. Only a word
  // wider than a whole line is cut.
  void WriteWords(const std::string& Text) {
    size_t i = 0;
    while (i < Text.size()) {
      size_t Start = Text.find_first_not_of(' ', i);
      if (Start == std::string::npos) Start = Text.size();
      size_t End = std::min(Text.find(' ', Start), Text.size());
      // Example, with a line of 0 .. 80 and Col 75, for " world": Blanks 1 and Len 5 give 81 > 80,
      // so a new line starts and "world" fills columns 0 .. 4 without its blank.
      int Blanks = static_cast<int>(Start - i), Len = static_cast<int>(End - Start);
      if (Len > 0 && Col > CellLeft && Col + Blanks + Len > CellRight && Len <= CellRight - CellLeft)
        NewLine();
      else if (Col + Blanks <= CellRight)
        Write(Text.substr(i, Blanks));
      // When the blanks alone would pass the edge they are dropped; a word longer than the whole
      // line is written anyway and cut by Write.
      Write(Text.substr(Start, Len));
      i = End;
    }
  }
  // The width of the text up to the /a that closes the link at Index.
  int LinkTextWidth(size_t Index) const {
    // Only text runs count, nested tags add nothing; the caller adds 2 for the brackets drawn
    // around the link.
    int Width = 0;
    for (size_t i = Index + 1; i < Body.size(); i++) {
      if (Body[i]->Tag && !strcmp(Body[i]->Tag, "/a")) break;
      if (!Body[i]->Tag && Body[i]->pValue) Width += static_cast<int>(strlen(Body[i]->pValue));
    }
    return Width;
  }
};

static int TextWidthOf(const std::vector<HtmlElement*>& Body, size_t First, size_t Last, int* pHeight);
static void LayoutTable(Layout& L, const std::vector<HtmlElement*>& Body, size_t Index, TableLayout* t, int Avail);

// The index of the /table that closes the table at Index.
static size_t TableEnd(const std::vector<HtmlElement*>& Body, size_t Index) {
  int Depth = 0;
  for (size_t i = Index; i < Body.size(); i++) {
    const char* t = Body[i]->Tag;
    if (!t) continue;
    if (!strcmp(t, "table") || !strcmp(t, "fitab")) Depth++;
    if (!strcmp(t, "/table") && --Depth == 0) return i;
  }
  return Body.size();
}

// Rows and cells of the table at Index (nested tables skipped).
static void TableCells(const std::vector<HtmlElement*>& Body, size_t Index, size_t End, std::vector<Row>* pRows) {
  Row* pRow = nullptr;
  Cell* pCell = nullptr;
  for (size_t i = Index + 1; i < End; i++) {
    const char* t = Body[i]->Tag;
    if (t && (!strcmp(t, "table") || !strcmp(t, "fitab"))) {
      // A nested table is skipped whole. Inside a cell it extends the cell through the inner
      // "/table", so the cell lays it out itself.
      i = TableEnd(Body, i);
      if (pCell) pCell->Last = i + 1;
      continue;
    }
    if (t && !strcmp(t, "tr")) {
      pRows->push_back(Row());
      pRow = &pRows->back();
      pCell = nullptr;
    } else if (t && !strcmp(t, "td")) {
      // A "td" before any "tr" opens a row of its own.
      if (!pRow) {
        pRows->push_back(Row());
        pRow = &pRows->back();
      }
      std::string w = Attribute(Body[i]->pValue, "width");
      // width="50%" gives Percent 50, width="140" gives Pixels 140, and no width gives zero for
      // both; negative values become 0.
      bool Percent = !w.empty() && w.back() == '%';
      int v = std::max(0, atoi(w.c_str()));
      pRow->Cells.push_back(Cell{i + 1, i + 1, Percent ? v : 0, Percent ? 0 : v});
      pCell = &pRow->Cells.back();
    } else if (t && (!strcmp(t, "/td") || !strcmp(t, "/tr"))) {
      // Text between "/td" and the next "td" belongs to no cell and is not laid out.
      if (pCell) pCell->Last = i;
      pCell = nullptr;
    } else if (pCell) {
      // Every other element, tag or text, extends the open cell.
      pCell->Last = i + 1;
    }
  }
}

// Width and height of the elements First .. Last - 1 laid out freely.
static int TextWidthOf(const std::vector<HtmlElement*>& Body, size_t First, size_t Last, int* pHeight) {
  // A rough measure with no wrapping: the longest line in characters, and the number of lines
  // starting from 1.
  int Width = 0, Cur = 0, Height = 1;
  for (size_t i = First; i < Last && i < Body.size(); i++) {
    const HtmlElement* e = Body[i];
    if (!e->Tag) {
      Cur += e->Length;
    } else if (!strcmp(e->Tag, "br") || !strcmp(e->Tag, "p") || !strcmp(e->Tag, "li") || !strcmp(e->Tag, "div")) {
      // "p" adds a line only when the current line holds text; "br", "li" and "div" always add
      // one. A "li" line starts at width 7.
      if (Cur || strcmp(e->Tag, "p")) Height++;
      Cur = !strcmp(e->Tag, "li") ? 7 : 0;
    } else if (!strcmp(e->Tag, "a") && e->pAnchor && e->pAnchor->Kind == HtmlAnchorHref) {
      // One column for "<" on an href link and one for each "/a", matching the brackets that
      // LayoutElement writes.
      Cur++;
    } else if (!strcmp(e->Tag, "/a")) {
      Cur++;
    } else if (!strcmp(e->Tag, "table") || !strcmp(e->Tag, "fitab")) {
      // A nested table is measured on a scratch layout with no available width, so its percentage
      // widths are not applied. Its height is added, and the scan jumps to its "/table".
      Layout Scratch;
      TableLayout t{};
      LayoutTable(Scratch, Body, i, &t, 0);
      Width = std::max(Width, Cur);
      Width = std::max(Width, t.Width);
      Height += t.Height;
      Cur = 0;
      i = t.End;
    }
    Width = std::max(Width, Cur);
  }
  if (pHeight) *pHeight = Height;
  return Width;
}

// Lays the table at Index out: widths, heights and position.
static void LayoutTable(Layout& L, const std::vector<HtmlElement*>& Body, size_t Index, TableLayout* t, int Avail) {
  const char* pAttrs = Body[Index]->pValue;
  bool HasBorder = false;
  std::string Border = Attribute(pAttrs, "border", &HasBorder);
  // A bare "border" or a positive value gives 1, while border="0" or no attribute gives 0.
  t->Border = HasBorder ? (Border.empty() ? 1 : (atoi(Border.c_str()) > 0 ? 1 : 0)) : 0;
  // cellspacing="14" gives 2 characters; values under 7 pixels give 0.
  t->Spacing = atoi(Attribute(pAttrs, "cellspacing").c_str()) / PixelsPerChar;
  t->Padding = atoi(Attribute(pAttrs, "cellpadding").c_str()) / PixelsPerChar;
  t->End = TableEnd(Body, Index);
  t->Rows.clear();
  TableCells(Body, Index, t->End, &t->Rows);
  size_t Columns = 0;
  for (const Row& r : t->Rows) Columns = std::max(Columns, r.Cells.size());
  int n = static_cast<int>(Columns);
  std::string W = Attribute(pAttrs, "width");
  int Given = 0;
  // A percentage width applies only when Avail is known, that is inside a cell. A pixel width
  // loses padding, spacing and rules first: width="700", 2 columns, padding 1, spacing 0, border 1
  // gives (700 - 28 - 0 - 3) / 7 = 95.
  if (!W.empty() && W.back() == '%' && Avail > 0)
    Given = Avail * atoi(W.c_str()) / 100;
  else if (!W.empty() && W.back() != '%')
    Given = (atoi(W.c_str()) - 2 * n * t->Padding * PixelsPerChar - t->Spacing * (n + 1) - t->Border * (n + 1)) /
            PixelsPerChar;
  t->ColWidths.assign(Columns, 0);
  t->RowHeights.assign(t->Rows.size(), 1);
  for (size_t r = 0; r < t->Rows.size(); r++)
    for (size_t c = 0; c < t->Rows[r].Cells.size(); c++) {
      const Cell& cell = t->Rows[r].Cells[c];
      int Height = 1;
      int Width = TextWidthOf(Body, cell.First, cell.Last, &Height);
      // A cell's own width overrides its measured text width: a percentage of Given less padding
      // and border, or pixels / 7, each at least 1. Each column takes the widest cell over all
      // rows.
      if (cell.Percent && Given > 0)
        Width = std::max(1, (Given - 2 * t->Padding - t->Border) * cell.Percent / 100);
      else if (cell.Pixels)
        Width = std::max(1, cell.Pixels / PixelsPerChar);
      t->ColWidths[c] = std::max(t->ColWidths[c], Width);
      t->RowHeights[r] = std::max(t->RowHeights[r], Height);
    }
  int Sum = 0;
  for (int w : t->ColWidths) Sum += w;
  // Width the table asks for beyond what its columns need all goes to the last column: Given 95
  // with columns 20 and 30 makes the last one 75.
  if (Given > Sum && n > 0) t->ColWidths[n - 1] += Given - Sum;
  Sum = 0;
  for (int w : t->ColWidths) Sum += w;
  // Columns, padding on both sides of each column, and n + 1 rule columns: widths 20 and 75 with
  // padding 1 give 95 + 4 + 3 = 102.
  t->Width = 2 * t->Padding * n + n + 1 + Sum;
  int Height = 0;
  for (int h : t->RowHeights) Height += h;
  // One rule line above each row, plus the bottom rule.
  t->Height = Height + static_cast<int>(t->Rows.size()) + 1;
  t->Left = L.Col;
  t->Top = L.Line;
}

// The column where column c of the table starts (its left boundary).
static int Boundary(const TableLayout* t, size_t c) {
  // Each column before c adds its width, its padding on both sides and one rule column: Left 0,
  // width 20, padding 1 put column 1 at 23.
  int x = t->Left;
  for (size_t i = 0; i < c; i++) x += t->ColWidths[i] + 2 * t->Padding + 1;
  return x;
}

static void DrawTableArea(Layout& L, const TableLayout* t) {
  int Right = t->Left + t->Width - 1;
  // A table without border still clears its whole area to blanks, so nothing written there earlier
  // remains.
  if (!t->Border) {
    for (int y = 0; y < t->Height; y++)
      for (int x = t->Left; x <= Right; x++) L.Put(t->Top + y, x, ' ');
    return;
  }
  auto Rule = [&](int y, char End) {
    for (int x = t->Left; x <= Right; x++) L.Put(y, x, '-');
    for (size_t c = 1; c < t->ColWidths.size(); c++) L.Put(y, Boundary(t, c), '+');
    L.Put(y, t->Left, End);
    L.Put(y, Right, End);
  };
  int y = t->Top;
  for (size_t r = 0; r < t->Rows.size(); r++) {
    // Each row starts with a rule of "-" with "+" at inner boundaries and "|" at both ends; its
    // text lines are blank between "|" rules.
    Rule(y++, '|');
    for (int k = 0; k < t->RowHeights[r]; k++, y++) {
      for (int x = t->Left; x <= Right; x++) L.Put(y, x, ' ');
      for (size_t c = 0; c <= t->ColWidths.size(); c++) L.Put(y, c == t->ColWidths.size() ? Right : Boundary(t, c), '|');
    }
  }
  // The bottom rule ends in "'" and the top corners are then replaced with ",", giving rounded
  // corners.
  Rule(y, '\'');
  L.Put(t->Top, t->Left, ',');
  L.Put(t->Top, Right, ',');
}

static void LayoutRange(Layout& L, size_t First, size_t Last);

// Draws the table at Index and lays its cells out inside it; the index of
// its closing tag.
static size_t PlaceTable(Layout& L, size_t Index) {
  TableLayout t{};
  // Only a table inside a cell knows its available width; at top level Avail 0 drops percentage
  // widths.
  int Avail = L.InCell ? L.CellRight - L.CellLeft : 0;
  LayoutTable(L, L.Body, Index, &t, Avail);
  DrawTableArea(L, &t);
  // Only InCell and the cell bounds are taken back from this copy; the rows drawn into L are kept.
  Layout Saved = L;
  int y = t.Top + 1;
  for (size_t r = 0; r < t.Rows.size(); r++) {
    for (size_t c = 0; c < t.Rows[r].Cells.size(); c++) {
      L.InCell = true;
      // Text starts one column past the cell's left rule, after the padding, and wraps at the
      // column width.
      L.CellLeft = Boundary(&t, c) + 1 + t.Padding;
      L.CellRight = L.CellLeft + t.ColWidths[c];
      L.Line = y;
      L.Col = L.CellLeft;
      LayoutRange(L, t.Rows[r].Cells[c].First, t.Rows[r].Cells[c].Last);
    }
    // The next row starts below this row's lines and the rule under them.
    y += t.RowHeights[r] + 1;
  }
  L.InCell = Saved.InCell;
  L.CellLeft = Saved.CellLeft;
  L.CellRight = Saved.CellRight;
  // The cursor continues below the bottom rule, at the left edge that was in use before the table.
  L.Line = t.Top + t.Height;
  L.Col = L.CellLeft;
  return t.End;
}

// i is passed by reference so that a table can move it to its "/table"; the caller's loop then
// steps past it.
static void LayoutElement(Layout& L, size_t& i) {
  HtmlElement* e = L.Body[i];
  if (!e->Tag) {
    L.WriteWords(e->pValue);
    return;
  }
  const char* t = e->Tag;
  int n = FindToken(t, HtmlLayoutTags);
  if (!n) return;
  std::string Tag = t;
  if (Tag == "p" || Tag == "/p") {
    // Inside a cell, an opening "p" does not break the line, so a cell's first line is not left
    // empty.
    if (!L.InCell || Tag == "/p") L.NewLine();
  } else if (Tag == "br" || Tag == "div" || (Tag.size() == 2 && Tag[0] == 'h')) {
    L.NewLine();
  } else if (Tag == "/div" || (Tag.size() == 3 && Tag[0] == '/' && Tag[1] == 'h')) {
    // Outside cells, closing headings and "div" leave one blank line.
    L.NewLine(L.InCell ? 1 : 2);
  } else if (Tag == "a" && e->pAnchor) {
    // A link that fits a line is not split: it starts the next one.
    int Width = L.LinkTextWidth(i) + 2;
    if (e->pAnchor->Kind == HtmlAnchorHref && L.Col > L.CellLeft && L.Col + Width > L.CellRight &&
        Width <= L.CellRight - L.CellLeft)
      L.NewLine();
    // Name anchors record their place too; BuildTextImage turns it into the text offset that
    // GoToTarget jumps to.
    e->pAnchor->Line = L.Line;
    e->pAnchor->Column = L.Col;
    if (e->pAnchor->Kind == HtmlAnchorHref) {
      L.Write("<");
      L.pOpenLink = e->pAnchor;
    }
  } else if (Tag == "/a" && L.pOpenLink) {
    L.Write(">");
    HtmlAnchor* a = L.pOpenLink;
    a->Length = L.Line == a->Line ? L.Col - a->Column : (L.Line - a->Line) * HtmlColumns + L.Col - a->Column;
    // The page's link list holds pointers to anchors, which HtmlProcessLink reads back as
    // HtmlAnchor**.
    ListPushItem(L.pPage->pLinks, &a, sizeof a);
    L.pOpenLink = nullptr;
  } else if (Tag == "ol") {
    L.ListCounter = 0;
  } else if (Tag == "/ol") {
    L.ListCounter = -1;
    L.NewLine();
  } else if (Tag == "li" && L.ListCounter >= 0) {
    L.NewLine();
    char Number[32];
    snprintf(Number, sizeof Number, "   %i. ", ++L.ListCounter);
    L.Write(Number);
  } else if (Tag == "table" || Tag == "fitab") {
    i = PlaceTable(L, i);
  }
}

static void LayoutRange(Layout& L, size_t First, size_t Last) {
  for (size_t i = First; i < Last && i < L.Body.size(); i++) LayoutElement(L, i);
}

// Lays out a page and converts it to text.
static void BuildTextImage(HtmlPage* pPage) {
  Layout L;
  L.pPage = pPage;
  if (!pPage->pLinks) pPage->pLinks = ListCreate();
  // The title, centred on an 80-column line.
  bool InTitle = false;
  for (HtmlElement* e : Elements(pPage->pHead)) {
    if (e->Tag && !strcmp(e->Tag, "title")) InTitle = true;
    else if (e->Tag && !strcmp(e->Tag, "/title")) InTitle = false;
    else if (InTitle && !e->Tag) {
      // A title runs on over the whole row when it is wider than a screen.
      int Column = std::max(0, (TitleColumns - e->Length) / 2);
      L.Col = Column;
      L.CellRight = HtmlColumns;
      L.Write(e->pValue);
      L.CellRight = TextColumns;
      L.NewLine(2);
    }
  }
  L.Body = Elements(pPage->pBody);
  LayoutRange(L, 0, L.Body.size());
  // Conversion to text: rows without their trailing blanks.
  std::string Text;
  std::vector<int> Offsets;
  for (int r = 0; r < static_cast<int>(L.Rows.size()); r++) {
    Offsets.push_back(static_cast<int>(Text.size()));
    std::string Row = L.Rows[r];
    // For an all-blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is
    // erased and only "\n" remains.
    Row.erase(Row.find_last_not_of(' ') + 1);
    Text += Row + "\n";
  }
  pPage->LineCnt = static_cast<int>(L.Rows.size());
  PutMem(pPage->pText);
  pPage->pText = SaveStr("%s", Text.c_str());
  // Links and anchors get their offsets in the text.
  for (HtmlElement* e : L.Body) {
    HtmlAnchor* a = e->pAnchor;
    if (!a) continue;
    // An anchor on a line that no write created points at the end of the text. Otherwise the
    // column is added to the row offset, which works because rows keep their leading blanks.
    int RowStart = a->Line < static_cast<int>(Offsets.size()) ? Offsets[a->Line] : static_cast<int>(Text.size());
    a->Start = RowStart + a->Column;
    a->End = a->Start + a->Length;
  }
}

// ------------------------------------------------------------ files

static HtmlPage* NewPage(HtmlFile* f, const std::string& Name) {
  // The head, body and link lists are created here, so BuildTextImage and GoToTarget find them
  // even on an empty page.
  HtmlPage Page = {};
  Page.Name = SaveStr("%s", Name.c_str());
  Page.pHead = ListCreate();
  Page.pBody = ListCreate();
  Page.pLinks = ListCreate();
  return static_cast<HtmlPage*>(ListPushItem(f->pPages, &Page, sizeof Page));
}

// Visits the tags of the file and builds its pages.
static void ReadPages(HtmlFile* f) {
  HtmlPage* pPage = nullptr;
  const char* c = f->pContent;
  // Only html, head, body and /html act; any other tag between them is passed over, and unmatched
  // text is skipped.
  while (c[f->Pos]) {
    const char* p = strchr(c + f->Pos, '<');
    if (!p) break;
    f->Pos = static_cast<int>(p - c) + 1;
    std::string Name, Attrs;
    ReadTag(f, &Name, &Attrs);
    if (!FindToken(Name.c_str(), HtmlFileTags)) continue;
    if (Name == "html") {
      // A "SkipPage" anywhere in the attributes makes the scan jump to the next "</html" without
      // reading what lies in between.
      if (StrCaseStr(Attrs.c_str(), "SkipPage")) {
        const char* q = StrCaseStr(c + f->Pos, "</html");
        f->Pos = q ? static_cast<int>(q - c) : static_cast<int>(strlen(c));
        continue;
      }
      const char* pName = StrCaseStr(Attrs.c_str(), "page=\"");
      // `<html page="intro">` starts page "intro"; an html tag without a page name starts a page
      // only when none exists yet, and otherwise its head and body go into the current page.
      if (!pPage || pName) {
        std::string PageName;
        if (pName) {
          PageName = pName + 6;
          PageName = PageName.substr(0, PageName.find('"'));
        }
        pPage = NewPage(f, PageName);
      }
    } else if (Name == "head" && pPage) {
      // A head or body before the first html tag has no page; the scan then goes on over its tags.
      ParseHtml(f, pPage->pHead, "/head");
    } else if (Name == "body" && pPage) {
      ParseHtml(f, pPage->pBody, "/body");
    }
  }
}

HtmlFile* FindHtmlFile(const char* pName) {
  if (!pName) return nullptr;
  // Names are compared exactly; a match also becomes pCurFile.
  for (int i = 0; i < FileCnt; i++)
    if (Files[i]->Name && strcmp(Files[i]->Name, pName) == 0) {
      pCurFile = Files[i];
      return Files[i];
    }
  return nullptr;
}

static void PushHistory() {
  // Nothing is recorded when no file is open or the stack is full.
  if (!pCurFile || HistoryCnt >= HtmlMaxHistory) return;
  History[HistoryCnt++] = HtmlStep{pCurFile, pCurPage, TargetPos};
}

HtmlFile* ParseHtmlFile(const char* pName, const char* pBuffer) {
  if (!pName) return nullptr;
  std::string Name = pName;
  if (Lower(Name.substr(0, 7)) == "http://" || Lower(Name.substr(0, 8)) == "https://") return nullptr;
  if (Name.compare(0, 7, "file://") == 0) Name.erase(0, 7);
  std::string Target;
  size_t Hash = Name.find('#');
  // "guide.htm#setup" gives the name "guide.htm" and the target "#setup"; GoToTarget removes the
  // "#".
  if (Hash != std::string::npos) {
    Target = Name.substr(Hash);
    Name.erase(Hash);
  }
  HtmlFile* f = FindHtmlFile(Name.c_str());
  // A file already read is not read again; it is shown from its first page.
  if (f && f->pPages && f->pPages->Count > 0) {
    pCurPage = Pages(f).front();
    TargetPos = 0;
    if (!Target.empty()) GoToTarget(Target.c_str());
    return f;
  }
  if (FileCnt >= HtmlMaxFiles) return nullptr;
  // A buffer is copied; otherwise the content is loaded by name.
  char* pContent = pBuffer ? SaveStr("%s", pBuffer) : GetSavedFileContent(Name.c_str(), nullptr);
  if (!pContent) return nullptr;
  flReading = 1;
  f = NewRec<HtmlFile>();
  f->Name = SaveStr("%s", Name.c_str());
  f->pContent = pContent;
  f->pPages = ListCreate();
  ReadPages(f);
  flReading = 0;
  // A file with no pages is released again and gives null, so it takes no slot.
  if (f->pPages->Count == 0) {
    ListDel(f->pPages);
    PutMem(f->pContent);
    PutMem(f->Name);
    PutMem(f);
    return nullptr;
  }
  Files[FileCnt++] = f;
  for (HtmlPage* pPage : Pages(f)) BuildTextImage(pPage);
  pCurFile = f;
  pCurPage = Pages(f).front();
  TargetPos = 0;
  // Here GoToTarget pushes the new file's first page as a history step before jumping.
  if (!Target.empty()) GoToTarget(Target.c_str());
  return f;
}

int HtmlHelp(const char* pName, const char* pBuffer) {
  // A new help session starts with an empty history, and its file becomes the home page for
  // HtmlSetHistory(0).
  HistoryCnt = 0;
  if (HtmlFile* f = ParseHtmlFile(pName, pBuffer)) {
    pHomeFile = f;
    return 1;
  }
  if (pBuffer)
    fputs(HtmlError002, stdout);
  else
    printf(HtmlError001, pName ? pName : "");
  return 0;
}

// ------------------------------------------------------------ navigation

int GoToTarget(const char* pName) {
  // Page names are searched first, then name anchors in the body of every page of the current
  // file. On failure the place and history stay unchanged.
  if (!pName || !pCurFile) return 0;
  if (*pName == '#') pName++;
  std::vector<HtmlPage*> All = Pages(pCurFile);
  for (HtmlPage* p : All)
    if (p->Name && strcmp(p->Name, pName) == 0) {
      PushHistory();
      pCurPage = p;
      TargetPos = 0;
      return 1;
    }
  for (HtmlPage* p : All)
    for (HtmlElement* e : Elements(p->pBody))
      if (e->pAnchor && e->pAnchor->Kind == HtmlAnchorName && strcmp(e->pAnchor->Target, pName) == 0) {
        PushHistory();
        pCurPage = p;
        TargetPos = e->pAnchor->Start;
        return 1;
      }
  return 0;
}

void ProcessLink(const HtmlAnchor* pLink) {
  if (!pLink || !pLink->Target || !pCurFile) return;
  std::string Target = pLink->Target;
  if (Target.empty()) return;
  if (Target[0] == '#') {
    GoToTarget(Target.c_str());
    return;
  }
  size_t Hash = Target.find('#');
  std::string File = Target.substr(0, Hash);
  // A link to the current file's own name with a fragment stays in the file; the name is compared
  // with StripPath of the stored name.
  if (Hash != std::string::npos && File == StripPath(pCurFile->Name)) {
    GoToTarget(Target.c_str() + Hash);
    return;
  }
  HtmlFile* pOld = pCurFile;
  HtmlPage* pOldPage = pCurPage;
  int OldTarget = TargetPos;
  // A failed load leaves FindHtmlFile's choice in pCurFile, so the old place is put back in full.
  if (!ParseHtmlFile(Target.c_str(), nullptr)) {
    if (Lower(Target.substr(0, 4)) != "http") printf(HtmlError003, Target.c_str());
    pCurFile = pOld;
    pCurPage = pOldPage;
    TargetPos = OldTarget;
    return;
  }
  // The place before the jump is pushed last; when the target had a fragment it lies above the
  // step that GoToTarget pushed for the new file's first page.
  if (HistoryCnt < HtmlMaxHistory) History[HistoryCnt++] = HtmlStep{pOld, pOldPage, OldTarget};
}

void HtmlProcessLink(int Position) {
  // Position is an offset into pCurPage->pText; the first href link whose Start .. End - 1 holds
  // it is followed.
  if (flReading || !pCurPage || !pCurPage->pLinks || pCurPage->pLinks->Count == 0) return;
  for (void* p = ListWalk(pCurPage->pLinks, 0); p; p = ListWalk(pCurPage->pLinks, 1)) {
    HtmlAnchor* a = *static_cast<HtmlAnchor**>(p);
    if (a->Kind == HtmlAnchorHref && a->Start <= Position && Position < a->End) {
      // The step left behind keeps the place of the click, so Back returns
      // there; the page reached starts at its own target.
      int OldTarget = TargetPos, OldHistory = HistoryCnt;
      TargetPos = Position;
      ProcessLink(a);
      if (HistoryCnt == OldHistory) TargetPos = OldTarget;  // the link led nowhere
      return;
    }
  }
}

// Step 0 returns to the home file's first page and empties the history, returning 1 only when
// there were steps. Any other value pops one step.
int HtmlSetHistory(int Step) {
  if (Step == 0) {
    bool Had = HistoryCnt > 0;
    HistoryCnt = 0;
    if (FileCnt > 0) {
      // Another help opened later in the run has a home of its own.
      pCurFile = pHomeFile ? pHomeFile : Files[0];
      pCurPage = Pages(pCurFile).front();
      TargetPos = 0;
    }
    return Had ? 1 : 0;
  }
  if (HistoryCnt == 0) return 0;
  HtmlStep s = History[--HistoryCnt];
  pCurFile = s.pFile;
  pCurPage = s.pPage;
  TargetPos = s.Target;
  return 1;
}

HtmlPage* HtmlCurrentPage() { return pCurPage; }
// An offset into the current page's text, 0 for a page's top.
int HtmlTargetPos() { return TargetPos; }

char* HtmlRenderText(const char* pBuffer) {
  static int Serial = 0;
  char Name[32];
  // Each call gives a new name (render1, render2, ...), so the buffer is always parsed anew and
  // takes a slot in Files; the rendered file also becomes pCurFile.
  snprintf(Name, sizeof Name, "render%i", ++Serial);
  HtmlFile* f = ParseHtmlFile(Name, pBuffer);
  if (!f) return nullptr;
  // A separate copy of the first page's text.
  return SaveStr("%s", Pages(f).front()->pText);
}

void HtmlReset() {
  // Only counters and pointers are cleared; later reads reuse the Files slots from the start.
  FileCnt = 0;
  pHomeFile = nullptr;
  pCurFile = nullptr;
  pCurPage = nullptr;
  TargetPos = 0;
  HistoryCnt = 0;
}
