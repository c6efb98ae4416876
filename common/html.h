// html.h - the help renderer: help pages written in HTML, parsed into pages
// of elements, laid out as plain text 132 columns wide (tables drawn in
// characters), with links, named anchors and a back history.
#pragma once
#include <type_traits>

struct List;

constexpr int HtmlColumns = 132;  // characters per row of a laid-out page
constexpr int HtmlMaxFiles = 100;  // help files held (never released)
constexpr int HtmlMaxHistory = 100;

enum { HtmlAnchorName = 1, HtmlAnchorHref = 2 };

// An "a" tag: a named anchor or a link.
struct HtmlAnchor {
  char* Target;  // the name or href value
  int Kind;      // HtmlAnchorName or HtmlAnchorHref
  int Line;      // row and column of its first character while laying out
  int Column;
  int Start;     // character offsets in the page's text
  int End;
  int Length;    // characters of its text (with the "<" and ">" of a link)
};
static_assert(std::is_trivial_v<HtmlAnchor>);

// One element of a head or body list: a tag or a text run.
struct HtmlElement {
  char* Tag;           // the tag's name, null for a text run
  char* pValue;        // attribute text, or the text of a run
  HtmlAnchor* pAnchor;  // an "a" tag's anchor, else null
  int Length;          // length of pValue
};
static_assert(std::is_trivial_v<HtmlElement>);

// One page of a help file.
struct HtmlPage {
  char* Name;    // the page attribute of its html tag ("" without one)
  char* pText;   // the laid-out text, rows ended by line feeds
  List* pHead;   // HtmlElement
  List* pBody;   // HtmlElement
  List* pLinks;  // HtmlAnchor* of the page's links (href)
  int LineCnt;   // rows of text
};
static_assert(std::is_trivial_v<HtmlPage>);

// A help file or buffer read.
struct HtmlFile {
  char* Name;      // as given (without "file://" and a "#target")
  char* pContent;  // the whole text
  int Pos;         // parse cursor
  List* pPages;    // HtmlPage
};
static_assert(std::is_trivial_v<HtmlFile>);

// Clears the history and reads the help file pName, or the text pBuffer
// named pName. 1 when read; 0 with "Error in reading HTML file %s\n" (file)
// or "Error reading HTML buffer\n" (buffer) on standard output.
int HtmlHelp(const char* pName, const char* pBuffer);

// The file record of pName (read now, or found when read before; it
// becomes current), or null: a web address, an unreadable file, no page.
HtmlFile* ParseHtmlFile(const char* pName, const char* pBuffer);
HtmlFile* FindHtmlFile(const char* pName);

// Follows the link whose text covers character Position of the current
// page, if any.
void HtmlProcessLink(int Position);
void ProcessLink(const HtmlAnchor* pLink);
// Jumps to the page or the named anchor pName ("#" allowed before it) of
// the current file; 1 when found.
int GoToTarget(const char* pName);

// Step 0: the first page of the file the help was opened on (HtmlHelp),
// history cleared; step -1: one step back. 0 when the history was empty,
// else 1.
int HtmlSetHistory(int Step);

// The page shown now and the character offset to show first.
HtmlPage* HtmlCurrentPage();
int HtmlTargetPos();

// The laid-out text of an HTML text with one page (for tests and listings):
// a new string (GetMem), null when nothing could be read.
char* HtmlRenderText(const char* pBuffer);

// Forgets every file and the history (tests).
void HtmlReset();
