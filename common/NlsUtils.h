// NlsUtils.h - message catalogues: the language of the run, fetching texts
// by key, catalogue texts used as printf formats, and the converters that
// fill menus and dialog templates with catalogue labels.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/utils.h"

struct DbTHandle;

// The catalogues, opened by main (NlsOpenDB) or on first use; never closed.
extern DbTHandle* pDrvCoreDB;    // "CoreString": the program's own texts
extern DbTHandle* pPrtHelpDB;    // "PrtHelp": help texts of PPD items
extern DbTHandle* pPrtCoreDB;    // "PrtString": printer texts, PPD labels
extern DbTHandle* pEngPrtStrDB;  // "en_US/PrtString", whatever the language

// The catalogue language of the run ("en_US", "de_DE", ...), null until
// GetDesiredNLSLang has run.
extern char* pNLSLang;

// Texts fetched in modes 0, 1 and 2 are cut to fit a caller's buffer of this
// size (NUL included); mode 3 returns texts of any length.
constexpr int NLS_BUF_SIZE = 2048;

// The catalogue language, chosen once per run from $LANG (cut at its first
// dot) through the language table: trans.conf in the tool directory, or text
// 999_1 of the English core catalogue when that file is missing. A value no
// line lists, and a value listed only on the "Default" line, select the
// "Default" language; "en_US" when the table names none or cannot be read.
const char* GetDesiredNLSLang();

// Forgets the language, the locale's character set and the language table, so that the next
// GetDesiredNLSLang chooses again (after $LANG or trans.conf changed). The
// catalogues already open stay open.
void NlsForgetLanguage();

// The normalised table text of the file pName in the tool directory (GetMem,
// kept by the caller), or null when the file is missing or holds no word.
// Comments ("#" to the end of the line), blanks and tabs go; every word and
// every "=" is followed by one blank; the last word of a line and the word
// after "Default" are followed by a newline as well.
char* ParseTransFile(const char* pName);

// Opens the catalogue pName ("CoreString", ...) of the chosen language, file
// "<tool>/db/<lang>/<name>.xdb" (Flags as in DbTOpen; the program passes 7).
// A missing English catalogue prints
// "ERROR:  Could not open English database:  <path>\n" on stderr and gives
// null; a missing catalogue of another language gives an empty handle whose
// lookups return their keys.
DbTHandle* NlsOpenDB(const char* pName, int Flags);

// Fetches a text by key. Modes 0 and 3 take two ints, set and number, and use
// the key "<set>_<number>"; modes 1 and 2 take the key as a const char*.
// With pBuf (NLS_BUF_SIZE bytes) the text is copied into it and pBuf is
// returned; without one the result is a new text (GetMem; the caller frees
// it with PutMem). Mode 3 always returns a new text of any length. A missing
// text gives its key; a null catalogue in mode 1 or 2, a set or number of 0,
// or a null key gives "Error". Catalogue files hold UTF-8; every text comes
// out in the character set of the user's locale (the system's locale data,
// else the codeset part of LANG, else UTF-8), transliterated where that set
// lacks a letter.
char* NlsFetchString(DbTHandle* pDb, char* pBuf, int Mode, ...);

// Prints text Set_Number of the catalogue on pStream as a printf format with
// the remaining arguments, which must suit pEngFmt, the built-in English
// format (the compiler checks the call against it). A catalogue text whose
// conversions differ from pEngFmt's (in number, order or argument type), or
// that uses %n or numbered arguments, is not trusted: pEngFmt is printed
// instead. A missing text prints "Error". Returns what vfprintf returns.
int Nlsfprintf(FILE* pStream, DbTHandle* pDb, int Set, int Number, const char* pEngFmt, ...)
    KV_PRINTF(5, 6);

// As Nlsfprintf into pBuf of Size bytes (the output is cut to fit); "Error"
// when the text is missing. Returns pBuf.
char* Nlssprintf(char* pBuf, size_t Size, DbTHandle* pDb, int Set, int Number, const char* pEngFmt,
                 ...) KV_PRINTF(6, 7);

// Returns the catalogue text Set_Number of pDb when its printf conversions
// match pEngFmt's, else pEngFmt. For callers that format with a function of
// their own (ErrorMsg, PromptYN, PostMsg). The text is a new one (GetMem) in
// both cases; "Error" when the text is missing.
char* NlsFetchFormat(DbTHandle* pDb, int Set, int Number, const char* pEngFmt);

// 1 when the printf conversions of pText take the same arguments as those of
// pFormat (same count, order and types; flags, widths and precisions may
// differ); 0 when they differ or either text is not a plain printf format
// (a lone '%' at the end, an unknown conversion, %n, numbered arguments).
int NlsSameConversions(const char* pText, const char* pFormat);

// The catalogue text Set_Number of pDb (set 3 lookup), or pEnglish when
// there is no catalogue or the text is missing (empty, its key, "Error").
std::string NlsCatText(DbTHandle* pDb, int Set, int Number, const char* pEnglish);

// NlsCatText used as a printf format: the catalogue text only when its
// conversions take the arguments of pEnglish, else pEnglish.
std::string NlsCatFormat(DbTHandle* pDb, int Set, int Number, const char* pEnglish);

// Clears Size bytes of pOut, then copies pTemplate into it with the first
// "%s" replaced by CoreString text Set_1, the second by Set_2, and so on.
// The output is cut to Size - 1 bytes. Returns pOut.
char* NlsGuiStrCvt(const char* pTemplate, int Set, char* pOut, size_t Size);

// Stores in *ppDest a new copy (GetMem) of CoreString text 25_Number.
void NlsTtyMenuCvt(char** ppDest, int Number);

// For the Count menu items from pItems: item i gets a new copy of CoreString
// text 25_(First + i) as its label (pLabel) or its prompt (pPrompt); the old
// texts are not freed. Written for TextMenuItem (common/TextMenu.h) and
// compiled where that record is known.
template <class Item>
void NlsTtyMenuItemCvt(Item* pItems, int First, int Count) {
  for (int i = 0; pItems && i < Count; i++) NlsTtyMenuCvt(&pItems[i].pLabel, First + i);
}
template <class Item>
void NlsTtyMenuItemPromptCvt(Item* pItems, int First, int Count) {
  for (int i = 0; pItems && i < Count; i++) NlsTtyMenuCvt(&pItems[i].pPrompt, First + i);
}

// When pText holds "$$<name>.redirect" (the word "redirect" in any case),
// cuts pText at that dot and returns the name (the text after "$$", inside
// pText); null otherwise.
char* FindRedirect(char* pText);

// Resolves a redirect in pText, whose storage holds Size bytes: the name
// goes into a static 64-byte buffer (cut to fit) and pText is replaced by the
// PrtHelp text of that name (mode 1; the name itself when there is none), cut
// to fit. Returns the static buffer, or null when pText holds no redirect.
const char* CheckForRedirect(char* pText, size_t Size);

// The text of pKey in the English printer catalogue (opened with flags 6 on
// first use): copied into pBuf (Size bytes, cut to fit) when given, else
// (pBuf null, Size unused) into a static buffer of 64 KiB overwritten by the
// next call; null when the key is absent.
char* FetchEngPrtStrDBValue(const char* pKey, char* pBuf, size_t Size);

// The usage text of the command line from catalogue pDb (CoreString) set 20
// on pStream, each line in English where pDb is null or lacks it, in
// this order: 100, 101 (with pProgName), 102, 111, 103, 104 to 107, 108,
// 109, 110. With flToolCfg3 (a printer driven directly and no queue
// database) the queue lines go: 100, 101, 102, 103, 108, 109, 111.
void NlsPrintUsage(FILE* pStream, DbTHandle* pDb, const char* pProgName, int flToolCfg3);

// The queue part of the usage, from pDb like the usage: text 116 with the maker and pQueueList (each
// queue preceded by a blank; null prints an empty list), then 117 with the
// maker and pDefaultQueue, or 118 when pDefaultQueue is null or empty.
void NlsPrintQueueList(FILE* pStream, DbTHandle* pDb, const char* pQueueList,
                       const char* pDefaultQueue);
