// XTtyP.h - the documents of a job and what goes before them: the kind of
// each document, copying or converting it into the job data file, the job
// header (PJL part, PostScript header comments, setup), banner pages, and
// the per-file steps of a job from the first document to the headers.
#pragma once
#include <string>

// --------------------------------------------------------------- documents
// The name of the first entry of the signature table whose bytes all begin
// the file: "int", "sunras", "gif", "tif", "jpg", "ps" or "psb"; "unknown"
// for an empty file or one that matches none, "unknown - cannot open file"
// when it cannot be opened. Image signatures are matched in full (GIF87a or
// GIF89a, MM 00 2A or II 2A 00).
const char* FindFileType(const char* pPath);

// job_params: no document, text, CopyCnt copies, text option 0; then the
// text parameters (SetupAscIIParams).
void InitJobParams();

// Sets job type, document flag and document of job_params for one file
// (null: standard input, which is read once into a private file that stands
// for it from then on). Returns 1; 0 after a message on stderr naming the
// document when it cannot be printed (cannot be opened or read, a
// directory, empty, binary data): the job goes on without it.
int LoadDocument(const char* pPath);

// The text parameters of documents and banner pages from the PPD (page
// size of the selected PageSize / BPPageSize choice, 612 x 792 points
// without one or with the custom size chosen), 18-point margins, rotation
// 90, pASCIIFont, FontSize, line height 10 and tabs of 8.
void SetupAscIIParams();
// The dialog's text-file choices (TtyTextJob) become the text converter's
// parameters; a font the PPD does not list and a size of 0 are not taken.
void TakeTextChoices();

// The text fonts: with the driver keyword PSFontList the PPD's fonts
// (pPPDFontList) and its default font, else "Courier"; a font named by an
// option wins when the list has it.
void FetchJobFontList();

// Appends one document to the data file, converted or copied as its job
// type asks, then PostJobCode. Returns the bytes appended; 0 when the
// document was left out (a message on stderr names it; nothing of it stays
// in the data file).
long PrintJobFile(const char* pPath);

// Copies the file (null: standard input) into the data file in blocks of
// 2000 bytes; except for job type 6, leading Ctrl-D bytes and a leading
// 01 'M' before "%!" are dropped, and trailing Ctrl-D bytes. Returns the
// bytes written, -1 when the file cannot be read ("Error: couldn't open
// input file <path>\n"). A failed write to the data file ends the job.
long WriteFile(const char* pPath);

// Image (GIF, JPEG, Sun raster, TIFF, PNG, BMP, PNM) through "<tool>/bin/duv <type> FILE" and
// "<tool>/bin/duv w -infile RI" into private temporary files, then into
// the data file. 1 when done; 0 after a message naming the document.
int ConvertFileToPs(int Type, const char* pPath);

// Converts the PDF document pPath (standard input's copy when null) into
// PostScript for the job's page size through the tool directory's duv and
// appends it to the data file. 1 done; 0 after a message naming the
// document and what failed.
int ConvertPdfToPs(const char* pPath);

// Text through "<tool>/bin/bin/a2ps" with a configuration that includes
// "<tool>/bin/etc/a2ps.cfg" (A2PS_CONFIG for that run only), on the job's
// paper and in its orientation: N-up 2, 4, 6, 8, 9 or 16 in its columns and
// rows, any other value manual pages, one per sheet. The document goes in
// the text code (UTF-8 or Latin-1 as the text converter decides, one
// warning for characters the fonts lack). 1 when done; 0 after a message.
int ConvertFileToPsViaA2ps(int Nup, const char* pPath);

// Removes the private copy of standard input, when one was made.
void RemoveDocumentTemps();

// ----------------------------------------------------------------- headers
// One job header into the job feature code (emptied first): PJL part,
// PostScript header, setup. Flag 1: the setup carries the copy count;
// flag 2: PageSize is left out. pExclude: comma list of PPD keywords.
void PrintJobHeader(int Flags, const char* pExclude);

// The PostScript header comments.
void WriteHeader(const char* pExclude);

// The setup section.
void GenSetup(int Flags, const char* pExclude, int Copies);

// ------------------------------------------------------------ banner pages
// The banner job (header and page), GetMem, or null.
extern char* pBannerData;

// Builds the banner job into pBannerData; Duplex adds an empty back side.
void GenBannerPage(int Duplex);

// Appends the banner page program to the job feature code (nothing when
// no banner page is wanted).
void GenBanner(int Duplex);

// The queue's header lines between the model box, whose top is at y
// (inches), and the user and date line.
void GenBannerHeader(double y, double Scale);

// The header lines of a banner record text (".h1 20 text" lines; at most
// three of .h1, .h2, .h3 are used), drawn from the last up, spread over the
// room between y and the user and date line (10.67 inches times Scale) and
// shrunk alike when they do not fit it; each is squeezed sideways to stay
// half an inch off the page's right edge. $PRINTER stands for the
// PostScript name, or the printer when there is none; $QUEUE for the queue.
void GenBannerHeaderInfo(const char* pText, double y, double Scale);

// One labelled line "<label>: <value>" at height y (inches), sized to fit
// Width points and squeezed sideways when it is still wider.
void PutBannerLine(const char* pLabel, const char* pValue, double y, int Width);

// The font size that fits pText into Width points: (Width / characters, in
// whole numbers) / 0.6, at most Maximum and at least 10; Maximum for an
// empty text.
double GetStrFontSize(const char* pText, int Width, double Maximum);

// pText made safe for a PostScript string: ( ) \ and every byte outside
// printable ASCII as a backslash and three octal digits.
std::string CleansePostscriptSpecialChars(const char* pText);

// --------------------------------------------------------------- the job
// The options sheet prints as a normal job: JobType becomes Normal.
void ForceNormalJobType();

// Size and document flag of each input file, recorded by PrintJob (up to
// FileArrayMax files); a file left out has size 0 and no name in the list.
constexpr int FileArrayMax = 1000;
extern long FileSizes[FileArrayMax];
extern unsigned char FileDocFlags[FileArrayMax];

// The headers of the job into pFeatureData (emptied first), after the
// banner: with the collator one header per pass, each asking for the copies
// of its pass (CollatorCopyLimit, 0 for no limit; the last slot of the
// array takes whatever is left, and the array always ends with an empty
// entry), then one copy for the job; else one header with the copy count.
void GenJobHeaders();

// The documents and headers of the job: fonts and driver lists, every input
// file into the data file (the first one also picks the features: the
// dialog, or the PPD's defaults without one), the per-file list, the banner
// and one header per collator pass in pFeatureData. Ends the process when
// no document can be printed.
void PrintJob();
