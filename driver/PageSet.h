// PageSet.h - the pages a job prints of each document: a page range,
// pages per sheet and reverse order, applied to a PostScript document that
// follows the page comments (%%Page:) of the document structuring
// conventions.
#pragma once
#include <string>
#include <type_traits>

struct PageSet {
  char Ranges[128];         // "1-3,7", "5-"; empty for every page
  int Nup;                  // logical pages per sheet: 1, 2 or 4
  unsigned char flReverse;  // last sheet first
};
static_assert(std::is_trivial_v<PageSet>);

// The job's page set: every page, one per sheet, in order until an option
// or a dialog changes it.
extern PageSet JobPages;

// 1 when the page set changes what a document prints.
int PageSetActive(const PageSet* pSet);

// 1 when pText is a page range list: numbers from 1, "a-b", "a-" (to the
// last page), separated by commas, no blanks; an empty text is every page.
// 0 for anything else, or a range whose end lies before its start.
int ValidPageRanges(const char* pText);

// 1 when page n (from 1) is in the range list (which ValidPageRanges took).
int PageInRanges(const char* pRanges, int n);

// Takes the words page-ranges=, number-up= and outputorder= (a -o word
// without its "-o"): 1 taken into *pSet, 0 not one of them, -1 one of them
// with a value it refuses (pSet unchanged).
int TakePageSetWord(PageSet* pSet, const char* pWord);

// The document pIn with the pages of pSet: the selected pages in order
// (their last sheet first when reversed), Nup of them scaled onto each
// sheet, the document's prolog and trailer kept. 1 when *pOut holds it; 0
// when pIn does not follow the page comments (no "%!PS-Adobe-" start, which
// OwnText, the text converter's output, need not have, or no %%Page:
// comment), and *pOut is untouched. Pages inside an embedded document
// (%%BeginDocument .. %%EndDocument) belong to the page around it.
int ArrangePages(const std::string& In, const PageSet* pSet, int OwnText, std::string* pOut);
