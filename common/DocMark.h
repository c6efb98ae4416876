// DocMark.h - the marks the CUPS pass-through filter puts before each
// document of a job, so that the back end takes the documents apart again,
// and the filter itself (kvxxpass, and kvcups -filter).
//
// A marked document is the line "ESC%-kvxx-document <type> <name>" (CUPS's
// type of the document, the name with bytes below '!', '%' and DEL as %XX,
// "-" for none) followed by the document in chunks, each a line with its
// length in hexadecimal and that many bytes, the last of length 0.
#pragma once
#include <string>

// The start of a mark line.
inline constexpr char DocMark[] = "\033%-kvxx-document ";

// The name of a document for a mark: %XX for the bytes below '!', '%' and
// DEL; "-" for none.
std::string MarkWord(const std::string& Name);

// Copies In to Out marked as one document of type Type named Name; false
// when a read or write failed. A type with other bytes than letters, digits
// and "./+-_" is written as "-".
bool MarkDocument(int In, int Out, const std::string& Type, const std::string& Name);

// Blanks the PINs of the option list in place (the argument as ps shows
// it); returns the list as it was.
std::string HidePins(char* pOptions);

// The value of the word "<Name>=<value>" in a CUPS option list, or "".
std::string CupsOptionValue(const std::string& Options, const char* pName);

// The filter: CUPS's arguments argv[1..5] (JOB USER TITLE COPIES OPTIONS)
// and perhaps FILE; copies FILE, or standard input, marked to standard
// output. 0, or 1 after pUsage or "ERROR: <pProgName>: <reason>" on stderr.
int RunPassFilter(int argc, char** argv, const char* pUsage);
