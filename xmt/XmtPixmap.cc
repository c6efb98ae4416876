// XmtPixmap.cc - XPM and XBM decoders, X images and pixmaps by name, pixmap
// labels, icons and layered pictures.
#include "xmt/XmtPixmap.h"

#include <Xm/DrawingA.h>
#include <Xm/Label.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "xmt/XmtString.h"
#include "xmt/gif.h"

// The description text being read; XmtNewImage, when called without a name, reads its name and
// image from here and leaves it just past what it used.
extern const char* pNewDesc;

// printf formats handed to ErrorMsg; the decoders warn and go on where they can, so an image with
// rows or bytes missing still comes back with the pixels that were read.
static const char PixWarnHeader[] = "%s image: bad header";
static const char PixWarnRows[] = "XPM image: %d of %d rows missing";
static const char PixWarnShort[] = "XPM image: %d of %d rows have pixels missing";
static const char PixWarnBits[] = "XBM image: %d of %d bytes missing";
static const char PixWarnFile[] = "can't read image %s";
static const char PixWarnForm[] = "image %s is not a GIF, XPM or XBM image that can be shown";

// When set, RawToXImage writes transparent and recolourable pixels as the reserved values of
// XmtTransparentPixel and XmtRecolourPixel instead of as colours.
unsigned char flSetColorNone;

// Returns the pixels to PutMem and zeroes the record, so a second call or a later XmtCreatePixmap
// on the same pair finds nothing to free; a null pointer is ignored.
void XmtFreeRawImage(XmtRawImage* pImage) {
  if (!pImage) return;
  PutMem(pImage->pPixels);
  *pImage = XmtRawImage{0, 0, nullptr};
}

// Allocates Width*Height 32-bit pixels, each set to Fill; sizes outside 1..XmtImageMax are refused
// before the product is taken, e.g. 3x2 gives six pixels.
static bool NewRaw(XmtRawImage* pImage, int W, int H, uint32_t Fill) {
  if (W < 1 || H < 1 || W > XmtImageMax || H > XmtImageMax) return false;
  size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  pImage->pPixels = static_cast<uint32_t*>(GetMem(n * sizeof(uint32_t)));
  if (!pImage->pPixels) return false;
  for (size_t i = 0; i < n; i++) pImage->pPixels[i] = Fill;
  pImage->Width = W;
  pImage->Height = H;
  return true;
}

// ---------------------------------------------------------------------- XPM
// The next line of interest: the text of the next quoted string (XPM 3) or
// of the next line (XPM2). False when there is none.
static bool NextXpmLine(const char** pp, int IsXPM2, std::string* pLine) {
  const char* p = *pp;
  pLine->clear();
  if (IsXPM2) {
    // The first call skips the "! XPM2" header line; later calls start at the line feed where the
    // previous line ended, so each call moves one line on.
    p = strchr(p, '\n');
    if (!p) return false;
    p++;
    const char* e = p;
    while (*e && *e != '\n') e++;
    // Nothing after the last line feed counts as the end of the text.
    if (!*p) return false;
    pLine->assign(p, static_cast<size_t>(e - p));
    // Lines ending in CR LF lose the CR so colour keys and pixel keys compare equal.
    if (!pLine->empty() && pLine->back() == '\r') pLine->pop_back();
    *pp = e;
    return true;
  }
  // Skip comments while looking for the opening quote.
  for (;;) {
    while (*p && *p != '"' && *p != '/') p++;
    // A block comment is skipped whole, so a quote inside it is never taken as data; a comment
    // that never closes ends the text.
    if (*p == '/' && p[1] == '*') {
      const char* e = strstr(p + 2, "*/");
      if (!e) return false;
      p = e + 2;
      continue;
    }
    // A slash that does not open a comment is stepped over.
    if (*p == '/') {
      p++;
      continue;
    }
    break;
  }
  if (*p != '"') return false;
  // The string ends at the next quote with no escapes; the cursor is left after it.
  const char* e = strchr(p + 1, '"');
  if (!e) return false;
  pLine->assign(p + 1, static_cast<size_t>(e - (p + 1)));
  *pp = e + 1;
  return true;
}

// The colour of an XPM value: "#RGB..." or a name of the colour table.
static uint32_t XpmColor(const std::string& Value) {
  std::string v = Value;
  // An empty value, and below any value that cannot be read, gives an opaque pixel with all colour
  // bits zero.
  if (v.empty()) return XmtOpaque;
  // A name is looked up in the colour table without regard to case and replaced by its "#RRGGBB"
  // text.
  if (v[0] != '#')
    if (const char* p = XmtColorValueAnyCase(v.c_str())) v = p;
  if (v[0] != '#') return XmtOpaque;
  // Each channel has 1 to 4 hex digits and the length must fit exactly: "#FFF" has 1 per channel,
  // "#FFFFFF" 2, while "#FFFF" gives (5-1)/3 = 1 but a length of 5, not 4, and is refused.
  size_t Digits = (v.size() - 1) / 3;
  if (Digits < 1 || Digits > 4 || v.size() != 1 + 3 * Digits) return XmtOpaque;
  uint32_t Rgb = 0;
  for (int c = 0; c < 3; c++) {
    unsigned x = 0;
    for (size_t i = 0; i < Digits; i++) {
      char h = v[1 + c * Digits + i];
      if (!isxdigit(static_cast<unsigned char>(h))) return XmtOpaque;
      // OR with 0x20 lowers an upper-case hex letter before subtracting 'a'.
      x = x * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    // Scale to 8 bits.
    unsigned Max = (1u << (4 * Digits)) - 1;
    // Rounded scaling: one digit 8 gives (8*255+7)/15 = 136; four digits 0x8000 give
    // (32768*255+32767)/65535 = 128.
    Rgb = (Rgb << 8) | ((x * 255 + Max / 2) / Max);
  }
  return XmtOpaque | Rgb;
}

// Returns the text after the image (past its closing semicolons) so several images can be read
// from one text, or null when the header or colour table is bad.
const char* XmtLoadXPM(const char* pText, XmtRawImage* pImage, int IsXPM2) {
  if (!pText || !pImage) return nullptr;
  const char* p = pText;
  std::string Line;
  int W = 0, H = 0, Colors = 0, Cpp = 0;
  // The header is "width height colours characters-per-pixel", e.g. "16 16 2 1"; at most 256
  // colours and 1 to 3 characters per pixel are taken.
  if (!NextXpmLine(&p, IsXPM2, &Line) || sscanf(Line.c_str(), "%d %d %d %d", &W, &H, &Colors, &Cpp) != 4 ||
      W < 1 || H < 1 || W > XmtImageMax || H > XmtImageMax || Colors < 1 || Colors > 256 || Cpp < 1 || Cpp > 3) {
    ErrorMsg(1, 0, PixWarnHeader, "XPM");
    return nullptr;
  }
  // Maps each pixel key of Cpp characters to its pixel; a key given twice keeps the later entry.
  std::map<std::string, uint32_t> Table;
  for (int i = 0; i < Colors; i++) {
    if (!NextXpmLine(&p, IsXPM2, &Line) || Line.size() < static_cast<size_t>(Cpp)) {
      ErrorMsg(1, 0, PixWarnHeader, "XPM");
      return nullptr;
    }
    std::string Key = Line.substr(0, static_cast<size_t>(Cpp));
    std::vector<std::string> Words = SplitWords(std::string_view(Line).substr(static_cast<size_t>(Cpp)), " \t");
    uint32_t Pixel = XmtOpaque;
    // Words[0] is the XPM context ("c", "s", "m", ...) and Words[1] its value; following words
    // longer than one character are joined, so "c ghost white m #000" gives "ghost white" and
    // stops at the key "m".
    if (Words.size() >= 2) {
      std::string Value = Words[1];
      for (size_t w = 2; w < Words.size() && Words[w].size() > 1; w++) Value += " " + Words[w];
      // "c None" makes the key transparent, any "s" entry recolourable, and other contexts use
      // only Words[1] as the colour; a line with fewer than two words stays opaque.
      if (Words[0] == "c" && strcasecmp(Words[1].c_str(), "None") == 0)
        Pixel = XmtTransparent;
      else if (Words[0] == "s")
        Pixel = XmtRecolour;
      else
        Pixel = XpmColor(Words[0] == "c" ? Value : Words[1]);
    }
    Table[Key] = Pixel;
  }
  // Filled opaque first, so pixels of missing or short rows and pixels with unknown keys stay
  // opaque with zero colour bits.
  if (!NewRaw(pImage, W, H, XmtOpaque)) return nullptr;
  int Missing = 0, Short = 0;
  for (int y = 0; y < H; y++) {
    // The first missing row ends the pixel data; every row from it on is counted as missing.
    if (!NextXpmLine(&p, IsXPM2, &Line)) {
      Missing = H - y;
      break;
    }
    if (Line.size() < static_cast<size_t>(W) * static_cast<size_t>(Cpp)) Short++;
    // Only whole keys are read: with Cpp 2 a row of 7 characters gives 3 pixels, and characters
    // past the width are ignored.
    for (int x = 0; x < W && static_cast<size_t>((x + 1) * Cpp) <= Line.size(); x++) {
      auto it = Table.find(Line.substr(static_cast<size_t>(x * Cpp), static_cast<size_t>(Cpp)));
      pImage->pPixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] =
          it == Table.end() ? XmtOpaque : it->second;
    }
  }
  // Both warnings still return the decoded image.
  if (Missing) ErrorMsg(1, 0, PixWarnRows, Missing, H);
  if (Short) ErrorMsg(1, 0, PixWarnShort, Short, H);
  // An XPM 3 text ends with the C array's semicolon; an XPM2 cursor already sits at the end of its
  // last row.
  if (!IsXPM2) {
    const char* e = strchr(p, ';');
    if (e) p = e;
  }
  while (*p == ';') p++;
  return p;
}

// ---------------------------------------------------------------------- XBM
const char* XmtLoadXBM(const char* pText, XmtRawImage* pImage) {
  if (!pText || !pImage) return nullptr;
  int W = -1, H = -1;
  const char* p = pText;
  // Only "#define" lines at the very start are read; names ending in "_width" or "_height" give
  // the size, whatever comes before the suffix.
  while (strncmp(p, "#define", 7) == 0) {
    char Name[256];
    int v = 0;
    if (sscanf(p, "#define %255s %d", Name, &v) == 2) {
      size_t n = strlen(Name);
      if (n >= 6 && strcmp(Name + n - 6, "_width") == 0) W = v;
      if (n >= 7 && strcmp(Name + n - 7, "_height") == 0) H = v;
    }
    p = strchr(p, '\n');
    if (!p) break;
    p++;
  }
  // Without a line feed after the defines p is null, and the missing "{" reports a bad header.
  const char* pOpen = p ? strchr(p, '{') : nullptr;
  if (W < 1 || H < 1 || W > XmtImageMax || H > XmtImageMax || !pOpen) {
    ErrorMsg(1, 0, PixWarnHeader, "XBM");
    return nullptr;
  }
  // Cleared bits stay the fill, opaque with all colour bits set; set bits become opaque with all
  // colour bits zero.
  if (!NewRaw(pImage, W, H, XmtOpaque | 0xFFFFFF)) return nullptr;
  // Rows are padded to whole bytes: a width of 10 gives 2 bytes per row, and a height of 3 needs 6
  // bytes.
  int RowBytes = (W + 7) / 8, Need = RowBytes * H, Got = 0;
  p = pOpen + 1;
  while (Got < Need) {
    while (*p && *p != '}' && !isdigit(static_cast<unsigned char>(*p))) p++;
    if (!*p || *p == '}') break;
    char* pEnd = nullptr;
    // Base 0 lets strtol read hex "0x55" as well as decimal and octal.
    long v = strtol(p, &pEnd, 0);
    // A number at the very end of the text, or one that ran into letters
    // ("0x" of a cut "0x55"), is incomplete: not counted.
    if (pEnd == p || !*pEnd || isalnum(static_cast<unsigned char>(*pEnd))) break;
    p = pEnd;
    // Byte number Got fills row Got/RowBytes from x = (Got%RowBytes)*8, least significant bit
    // leftmost; with width 10 the second byte of a row sets x 8 and 9 and its other bits are
    // padding.
    int y = Got / RowBytes, x0 = (Got % RowBytes) * 8;
    for (int b = 0; b < 8 && x0 + b < W; b++)
      if (v & (1L << b)) pImage->pPixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x0 + b)] = XmtOpaque;
    Got++;
  }
  if (Got < Need) ErrorMsg(1, 0, PixWarnBits, Need - Got, Need);
  // The text after the array's semicolon, or the end of the text when there is none.
  const char* e = strchr(p, ';');
  return e ? e + 1 : p + strlen(p);
}

// --------------------------------------------------------------- any kind
int XmtImageKind(const unsigned char* pData, size_t Size) {
  // Classifies by the leading bytes only: 'G' for GIF, '2' for XPM2, 'X' for XPM 3, 'B' for XBM, 0
  // otherwise; each prefix is compared only when Size holds all of it.
  if (!pData) return 0;
  auto Starts = [&](const char* s) { return Size >= strlen(s) && memcmp(pData, s, strlen(s)) == 0; };
  if (Starts("GIF")) return 'G';
  if (Starts("! XPM2")) return '2';
  if (Starts("/* XPM */")) return 'X';
  if (Starts("#define")) return 'B';
  return 0;
}

int XmtDecodeImage(const unsigned char* pData, size_t Size, XmtRawImage* pImage) {
  *pImage = XmtRawImage{0, 0, nullptr};
  int Kind = XmtImageKind(pData, Size);
  // The text decoders need a terminated text.
  std::string Text;
  // The bytes are copied into a string so the text decoders, which scan with strchr and sscanf,
  // find a terminator; GIF data is decoded in place.
  if (Kind && Kind != 'G') Text.assign(reinterpret_cast<const char*>(pData), Size);
  switch (Kind) {
    case 'G': return GifDecode(pData, Size, pImage) != nullptr;
    case '2': return XmtLoadXPM(Text.c_str(), pImage, 1) != nullptr;
    case 'X': return XmtLoadXPM(Text.c_str(), pImage, 0) != nullptr;
    case 'B': return XmtLoadXBM(Text.c_str(), pImage) != nullptr;
    default: return 0;
  }
}

const unsigned char* XmtLoadGIF(const unsigned char* pData, size_t Size, XmtRawImage* pImage) {
  return GifDecode(pData, Size, pImage);
}

// ----------------------------------------------------------------- X images
unsigned long XmtTransparentPixel(int BitsPerPixel) {
  // The reserved transparent value is the highest pixel value of the size (all bits set), e.g. 255
  // for 8 bits; any size not listed uses 32 bits.
  switch (BitsPerPixel) {
    case 8: return 255;
    case 16: return 65535;
    case 24: return 16777215;
    default: return ~0UL & 0xFFFFFFFFUL;
  }
}
// The recolourable value is one below: 254 for 8 bits.
unsigned long XmtRecolourPixel(int BitsPerPixel) { return XmtTransparentPixel(BitsPerPixel) - 1; }

static XImage* NewXImage(int W, int H) {
  if (!AppDisplay) return nullptr;
  int Depth = DefaultDepth(AppDisplay, AppScreen);
  // Bits per pixel from the screen depth: 8 or less gives 8, up to 16 gives 16, and 24 gives 32.
  int Bits = Depth <= 8 ? 8 : Depth <= 16 ? 16 : 32;
  XImage* pImage = XCreateImage(AppDisplay, DefaultVisual(AppDisplay, AppScreen), static_cast<unsigned>(Depth),
                                ZPixmap, 0, nullptr, static_cast<unsigned>(W), static_cast<unsigned>(H), Bits, 0);
  if (!pImage) return nullptr;
  // Kept for the process: the pixels come from GetMem and are never freed.
  pImage->data = static_cast<char*>(GetMem(static_cast<size_t>(pImage->bytes_per_line) * static_cast<size_t>(H)));
  return pImage;
}

// The X image of a decoded picture; colours allocated as backgrounds.
static XImage* RawToXImage(const XmtRawImage& Raw) {
  XImage* pImage = NewXImage(Raw.Width, Raw.Height);
  if (!pImage || !pImage->data) return nullptr;
  // Each distinct 32-bit value is turned into a colour once per image and reused for its other
  // pixels.
  std::map<uint32_t, unsigned long> Pixels;
  unsigned long Transparent = XmtTransparentPixel(pImage->depth);
  for (int y = 0; y < Raw.Height; y++)
    for (int x = 0; x < Raw.Width; x++) {
      uint32_t v = Raw.pPixels[static_cast<size_t>(y) * static_cast<size_t>(Raw.Width) + static_cast<size_t>(x)];
      unsigned long Pixel;
      // The top byte holds the marker: transparent, recolourable or opaque.
      uint32_t Marker = v & 0xFF000000u;
      // Order matters: with flSetColorNone markers become reserved values; otherwise a transparent
      // pixel takes XmtPixBg when flXmtPixBg is set, and anything else, including an unmarked
      // transparent pixel, becomes the colour of its low 24 bits.
      if (Marker == XmtTransparent && flSetColorNone) {
        Pixel = Transparent;
      } else if (Marker == XmtTransparent && flXmtPixBg) {
        Pixel = XmtPixBg;
      } else if (Marker == XmtRecolour && flSetColorNone) {
        Pixel = Transparent - 1;
      } else {
        auto it = Pixels.find(v);
        if (it == Pixels.end()) {
          char Hex[8];
          snprintf(Hex, sizeof Hex, "#%06X", v & 0xFFFFFFu);
          int Ok = 0;
          it = Pixels.emplace(v, GenColor(Hex, 1, &Ok)).first;
        }
        Pixel = it->second;
      }
      XPutPixel(pImage, x, y, Pixel);
    }
  return pImage;
}

// Decodes first, so a failed decode leaves the pair as it was; returns 1 on success, 0 otherwise.
int XmtCreatePixmap(const unsigned char* pData, size_t Size, XmtPixmapPair* pPair) {
  if (!pPair) return 0;
  XmtRawImage Raw;
  if (!XmtDecodeImage(pData, Size, &Raw)) return 0;
  // The previous decoded pixels are freed before the new ones take their place.
  XmtFreeRawImage(&pPair->Raw);
  pPair->Raw = Raw;
  // Without a display only the decoded image is kept, and that counts as success.
  if (!AppDisplay) return 1;
  pPair->pImage = RawToXImage(Raw);
  // A failed X image still leaves the decoded pixels in the pair.
  if (!pPair->pImage) return 0;
  Window Root = RootWindow(AppDisplay, AppScreen);
  // The pixmap is made on the root window at the default depth, filled from the X image with a GC
  // made and freed in this call.
  pPair->Pix = XCreatePixmap(AppDisplay, Root, static_cast<unsigned>(Raw.Width), static_cast<unsigned>(Raw.Height),
                             static_cast<unsigned>(DefaultDepth(AppDisplay, AppScreen)));
  GC Gc = XCreateGC(AppDisplay, pPair->Pix, 0, nullptr);
  XPutImage(AppDisplay, pPair->Pix, Gc, pPair->pImage, 0, 0, 0, 0, static_cast<unsigned>(Raw.Width),
            static_cast<unsigned>(Raw.Height));
  XFreeGC(AppDisplay, Gc);
  return 1;
}

void XmtClearImage(XImage* pImage, unsigned long Pixel) {
  if (!pImage) return;
  for (int y = 0; y < pImage->height; y++)
    for (int x = 0; x < pImage->width; x++) XPutPixel(pImage, x, y, Pixel);
}

// Draws pSource into pTarget at (x, y), clipped: pixels of the transparent
// marker's value are skipped, those of the recolourable one drawn in Color.
// With pRaw (the decoded picture of pSource) only pixels it marks so count
// as markers.
static void CopyPixels(XImage* pSource, const XmtRawImage* pRaw, XImage* pTarget, int x, int y, unsigned long Color) {
  if (!pSource || !pTarget) return;
  // Compares areas, not sides: a 10x10 source into a 20x4 target (100 > 80) draws nothing, while a
  // narrower but taller source may be clipped.
  if (static_cast<long>(pSource->width) * pSource->height > static_cast<long>(pTarget->width) * pTarget->height)
    return;
  unsigned long Transparent = XmtTransparentPixel(pSource->depth);
  for (int sy = 0; sy < pSource->height; sy++) {
    int ty = y + sy;
    if (ty < 0 || ty >= pTarget->height) continue;
    for (int sx = 0; sx < pSource->width; sx++) {
      int tx = x + sx;
      if (tx < 0 || tx >= pTarget->width) continue;
      unsigned long p = XGetPixel(pSource, sx, sy);
      // Without a decoded picture the pixel value alone decides: the transparent value counts as
      // transparent and one below it as recolourable.
      uint32_t Marker = XmtTransparent;
      if (p == Transparent - 1) Marker = XmtRecolour;
      if (pRaw)
        Marker = pRaw->pPixels[static_cast<size_t>(sy) * static_cast<size_t>(pRaw->Width) + static_cast<size_t>(sx)] &
                 0xFF000000u;
      // A pixel is skipped only when both its value and its marker say transparent, and drawn in
      // Color only when both say recolourable.
      if (p == Transparent && Marker == XmtTransparent) continue;
      XPutPixel(pTarget, tx, ty, p == Transparent - 1 && Marker == XmtRecolour ? Color : p);
    }
  }
}

void XmtCopyImage(XImage* pSource, XImage* pTarget, int x, int y, unsigned long Color) {
  CopyPixels(pSource, nullptr, pTarget, x, y, Color);
}

// The entry of pName, made when new.
static XmtPixmapPair* PixmapEntry(const char* pName) {
  // Without a table an empty description is read first, which makes the tables.
  if (!XmtPixmaps) XmtNewObject(nullptr, nullptr, 0, "");
  if (XmtPixmapPair* p = static_cast<XmtPixmapPair*>(FindHashNode(XmtPixmaps, pName))) return p;
  // A new entry is a copy of an empty pair: no X image, no pixmap, no pixels.
  XmtPixmapPair Empty{nullptr, 0, {0, 0, nullptr}};
  return static_cast<XmtPixmapPair*>(PushHashNode(XmtPixmaps, pName, &Empty, sizeof Empty));
}

// Loads the image file pFile (IconPath unless it starts with a backslash).
static int LoadImageFile(const char* pFile, XmtPixmapPair* pPair) {
  // A leading backslash gives the path as it stands after it; any other name is read from
  // IconPath.
  char* pData = pFile[0] == '\\' ? GetSavedFileContent(pFile + 1, nullptr) : GetSavedFileContent(IconPath, pFile);
  if (!pData) {
    ErrorMsg(1, 0, PixWarnFile, pFile);
    return 0;
  }
  int Ok = XmtCreatePixmap(reinterpret_cast<unsigned char*>(pData), static_cast<size_t>(SavedFileSize), pPair);
  // The file text is released once decoded, since the pair holds its own pixels.
  PutMem(pData);
  // The decoders' own warnings do not name the file.
  if (!Ok) ErrorMsg(1, 0, PixWarnForm, pFile);
  return Ok;
}

// With a name, the entry is made or found and the file of that name loaded only if nothing was
// decoded yet; the entry is returned even when loading fails.
XmtPixmapPair* XmtNewImage(const char* pName) {
  if (pName) {
    XmtPixmapPair* pPair = PixmapEntry(pName);
    if (pPair && !pPair->Raw.pPixels) LoadImageFile(pName, pPair);
    return pPair;
  }
  // From the description: name, then "!" and inline text, or a file name.
  while (*pNewDesc == ' ' || *pNewDesc == '\t') pNewDesc++;
  std::string Name;
  while (isalnum(static_cast<unsigned char>(*pNewDesc)) || *pNewDesc == '_') Name += *pNewDesc++;
  while (*pNewDesc == ' ' || *pNewDesc == '\t') pNewDesc++;
  XmtPixmapPair* pPair = Name.empty() ? nullptr : PixmapEntry(Name.c_str());
  if (*pNewDesc == '!') {
    pNewDesc++;
    // Inline text: an XPM up to its closing "};", or an XPM2 up to ";".
    const char* pStart = pNewDesc;
    while (*pStart == ' ' || *pStart == '\n' || *pStart == '\t') pStart++;
    // An XPM 3 text runs to its "};", anything else to the first semicolon, or to the end of the
    // description.
    const char* pEnd = strstr(pStart, "};");
    pEnd = pEnd ? pEnd + 2 : strchr(pStart, ';');
    if (!pEnd) pEnd = pStart + strlen(pStart);
    if (pPair) XmtCreatePixmap(reinterpret_cast<const unsigned char*>(pStart), static_cast<size_t>(pEnd - pStart), pPair);
    pNewDesc = *pEnd == ';' ? pEnd + 1 : pEnd;
    return pPair;
  }
  std::string File;
  while (*pNewDesc && *pNewDesc != ';' && *pNewDesc != '\n') File += *pNewDesc++;
  if (*pNewDesc == ';') pNewDesc++;
  while (!File.empty() && (File.back() == ' ' || File.back() == '\t')) File.pop_back();
  if (pPair && !File.empty()) LoadImageFile(File.c_str(), pPair);
  return pPair;
}

// ------------------------------------------------------------------- labels
int XmtLabelPixmap(XmtInfo* pInfo, const char* pName) {
  if (!AppDisplay || !pName || !*pName) return 0;
  std::string Name = pName;
  // Only the part before the first comma names the image.
  size_t Comma = Name.find(',');
  if (Comma != std::string::npos) Name.erase(Comma);
  XmtPixmapPair* pPair = static_cast<XmtPixmapPair*>(FindHashNode(XmtPixmaps, Name.c_str()));
  // An image not yet made into a pixmap is loaded through XmtNewImage.
  if (!pPair || !pPair->Pix) pPair = XmtNewImage(Name.c_str());
  Pixmap Pix = pPair ? pPair->Pix : 0;
  // Otherwise Motif is asked for the file, then for the name with "F" in front; when both fail no
  // resources are added and 0 is returned.
  if (!Pix) {
    Screen* S = ScreenOfDisplay(AppDisplay, AppScreen);
    std::string Path = Name[0] == '\\' ? Name.substr(1) : std::string(IconPath) + "/" + Name;
    Pix = XmGetPixmap(S, const_cast<char*>(Path.c_str()), BlackPixelOfScreen(S), WhitePixelOfScreen(S));
    if (Pix == XmUNSPECIFIED_PIXMAP) Pix = XmGetPixmap(S, const_cast<char*>(("F" + Name).c_str()), BlackPixelOfScreen(S), WhitePixelOfScreen(S));
    if (Pix == XmUNSPECIFIED_PIXMAP) return 0;
    // A pixmap found by Motif is kept in the entry for later calls.
    if (pPair) pPair->Pix = Pix;
  }
  XmtAddRes(pInfo, XmNlabelType, XmPIXMAP);
  XmtAddRes(pInfo, XmNlabelPixmap, static_cast<XtArgVal>(Pix));
  return 1;
}

// ------------------------------------------------------------------- icons
// The names of an icon list "i(a,b,...)".
static std::vector<std::string> IconNames(const char* pIcons) {
  // Drops "i(", the closing ")" and one leading "&" or "@", then splits at unescaped commas:
  // "i(&a,b)" gives "a" and "b".
  std::string s = pIcons ? pIcons : "";
  if (s.compare(0, 2, "i(") == 0) s.erase(0, 2);
  if (!s.empty() && s.back() == ')') s.pop_back();
  if (!s.empty() && (s[0] == '&' || s[0] == '@')) s.erase(0, 1);
  return XmtSplitList(s.c_str(), ',', 1);
}

void XmtSelectIcon(XmtData* pData, int n) {
  if (!pData || !pData->pIcons) return;
  std::vector<std::string> Names = IconNames(pData->pIcons);
  if (Names.empty()) return;
  // A choice out of range shows the first icon.
  if (n < 0 || n >= static_cast<int>(Names.size())) n = 0;
  std::string Label = std::string(pData->pName) + "_i";
  XmtData* pIcon = XmtFindObject(Label.c_str());
  XmtPixmapPair* pPair = XmtNewImage(Names[static_cast<size_t>(n)].c_str());
  // The icon label is "<name>_i", made by XmtMakeIcon; without it, its widget or a pixmap nothing
  // changes.
  if (!pIcon || !pIcon->W || !pPair || !pPair->Pix) return;
  XtVaSetValues(pIcon->W, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pPair->Pix, nullptr);
  // The label does not redraw itself for the new pixmap (the icon went on
  // showing the previous choice until the next expose): redraw it now.
  if (XtIsRealized(pIcon->W)) XClearArea(XtDisplay(pIcon->W), XtWindow(pIcon->W), 0, 0, 0, 0, True);
}

void XmtMakeIcon(XmtData* pMain, XmtData* pBox) {
  if (!pMain || !pMain->pIcons) return;
  // "i(@&picture@&icons)": a picture named "<name>_p" from the picture text
  // (its attributes, or only its layer list), the rest stays the icon list.
  if (strncmp(pMain->pIcons, "i(@&", 4) == 0) {
    std::string Text = pMain->pIcons + 4;
    if (!Text.empty() && Text.back() == ')') Text.pop_back();
    size_t Sep = Text.find("@&");
    std::string Picture = Text.substr(0, Sep);
    std::string Icons = Sep == std::string::npos ? "" : Text.substr(Sep + 2);
    // Text without a parenthesis is only a layer list; text with one is taken as the picture's own
    // attributes.
    if (Picture.find('(') == std::string::npos) Picture = "L(" + Picture + ")";
    std::string Desc = std::string(pMain->pName) + "_p " + Picture + ";";
    // The picture goes into the box when there is one, else beside the main object in its parent.
    XmtNewWidget(Desc.c_str(), XmtPicture | XmtNoIdBit, pBox ? pBox : pMain->pParent, nullptr);
    XmtFreeStr(pMain->pIcons);
    // With no icons after the picture no icon label is made.
    pMain->pIcons = Icons.empty() ? nullptr : XmtSaveStr("i(%s)", Icons.c_str());
    if (!pMain->pIcons) return;
  }
  // A list starting "i(&" makes no icon label.
  if (strncmp(pMain->pIcons, "i(&", 3) == 0) return;
  // A label without border, then shown with the first icon.
  std::string Desc = std::string(pMain->pName) + "_i bo(0);";
  XmtNewWidget(Desc.c_str(), XmtLabel | XmtNoIdBit, pBox ? pBox : pMain->pParent, nullptr);
  XmtSelectIcon(pMain, 0);
}

// ----------------------------------------------------------------- pictures
namespace {
// One layer: an image placed at X/Y in the picture; flLocked makes show, hide and move commands
// ignore it; Color paints recolourable pixels.
struct XmtLayer {
  char Name[64];
  XmtPixmapPair* pImage;
  int X, Y;
  unsigned char flVisible, flLocked;
  unsigned long Color;
};
// A picture's layers (at most 64) and the X image they are composed into, with its GC, background
// and size.
struct XmtPictureData {
  int LayerCnt;
  XmtLayer Layers[64];
  XImage* pImage;
  GC Gc;
  unsigned long Background;
  int Width, Height;
};
// The record has no initialisers or constructor; XmtInitPicture starts counting from the LayerCnt
// NewRec gives it.
static_assert(std::is_trivial_v<XmtPictureData>);
}  // namespace

// Only an object of type XmtPicture has its pExt read as picture data; any other object gives
// null.
static XmtPictureData* PictureOf(XmtData* p) {
  return p && p->Type == XmtPicture ? static_cast<XmtPictureData*>(p->pExt) : nullptr;
}

void XmtInitPicture(XmtData* pPicture, XmtInfo* pInfo) {
  XmtPictureData* pPic = NewRec<XmtPictureData>();
  if (!pPicture || !pPic) return;
  pPicture->pExt = pPic;
  int MaxX = 0, MaxY = 0;
  // Each list item is "name x/y", e.g. "dash 4/4"; a missing position leaves the layer where
  // NewRec put it, and items after the 64th are dropped.
  for (const std::string& Item : XmtSplitList(pInfo->pList, ',', 1)) {
    if (pPic->LayerCnt >= static_cast<int>(std::size(pPic->Layers))) break;
    XmtLayer& l = pPic->Layers[pPic->LayerCnt++];
    char Name[64] = "";
    sscanf(Item.c_str(), " %63s %d/%d", Name, &l.X, &l.Y);
    snprintf(l.Name, sizeof l.Name, "%s", Name);
    l.flVisible = 1;
    // Each layer's image is the image file of its name, loaded once and shared through the image
    // table.
    l.pImage = XmtNewImage(l.Name);
    if (l.pImage && l.pImage->Raw.pPixels) {
      MaxX = std::max(MaxX, l.X + l.pImage->Raw.Width);
      MaxY = std::max(MaxY, l.Y + l.pImage->Raw.Height);
    }
  }
  // Without a given size the picture is the largest layer extent plus 10: 16x16 layers at 0/0 and
  // 4/4 give 20, so 30.
  pPic->Width = pInfo->Width > 0 ? pInfo->Width : MaxX + 10;
  pPic->Height = pInfo->Height > 0 ? pInfo->Height : MaxY + 10;
  if (pPicture->W) {
    // The size is fixed so the drawing area does not resize; its background is read for clearing,
    // and exposes are routed to XmtPictureEventHandler.
    XtVaSetValues(pPicture->W, XmNwidth, pPic->Width, XmNheight, pPic->Height, XmNresizePolicy, XmRESIZE_NONE,
                  nullptr);
    XtVaGetValues(pPicture->W, XmNbackground, &pPic->Background, nullptr);
    XtAddCallback(pPicture->W, XmNexposeCallback, XmtPictureEventHandler, pPicture);
  }
}

// Layers matching pName: exact, "*" all, or a prefix followed by "*".
static bool LayerMatches(const XmtLayer& l, const std::string& Name) {
  // "*" matches every layer, "dash*" every layer starting "dash", anything else one exact name.
  if (Name == "*") return true;
  if (!Name.empty() && Name.back() == '*') return strncmp(l.Name, Name.c_str(), Name.size() - 1) == 0;
  return Name == l.Name;
}

void XmtSetPictureData(const char* pPicture, const char* pCommands) {
  XmtData* pObj = XmtFindObject(pPicture);
  XmtPictureData* pPic = PictureOf(pObj);
  if (!pPic || !pCommands) return;
  // Commands are comma separated, each an operator directly followed by a layer name and an
  // optional value after a blank: "+dash", ">dot 3/4", "cdot red"; "> dot" has an empty name and
  // matches nothing.
  for (const std::string& Cmd : XmtSplitList(pCommands, ',', 1)) {
    size_t i = 0;
    while (i < Cmd.size() && Cmd[i] == ' ') i++;
    if (i >= Cmd.size()) continue;
    char Op = Cmd[i++];
    std::string Rest = Cmd.substr(i);
    size_t Blank = Rest.find(' ');
    std::string Name = Rest.substr(0, Blank);
    std::string Value = Blank == std::string::npos ? "" : Rest.substr(Blank + 1);
    // A command applies to every matching layer.
    for (int n = 0; n < pPic->LayerCnt; n++) {
      XmtLayer& l = pPic->Layers[n];
      if (!LayerMatches(l, Name)) continue;
      switch (Op) {
        case '+': if (!l.flLocked) l.flVisible = 1; break;
        case '-': if (!l.flLocked) l.flVisible = 0; break;
        // A value that does not read as "x/y" leaves the position as it was.
        case '>': if (!l.flLocked) sscanf(Value.c_str(), "%d/%d", &l.X, &l.Y); break;
        case '^': l.flLocked = 1; break;
        case '~': l.flLocked = 0; break;
        case 'c': {
          int Ok = 0;
          l.Color = GenColor(Value.c_str(), 1, &Ok);
          break;
        }
        default: break;
      }
    }
  }
  // A realized picture is redrawn at once; otherwise the next expose draws the new state.
  if (pObj->W && XtIsRealized(pObj->W)) XmtPictureDraw(pObj, XtWindow(pObj->W));
}

// Only an exact name is looked up; null outputs are skipped; 1 when the layer exists, 0 otherwise.
int XmtGetPictureLayer(const char* pPicture, const char* pLayer, int* pX, int* pY, int* pVisible, int* pLocked) {
  XmtPictureData* pPic = PictureOf(XmtFindObject(pPicture));
  for (int n = 0; pPic && n < pPic->LayerCnt; n++) {
    XmtLayer& l = pPic->Layers[n];
    if (strcmp(l.Name, pLayer ? pLayer : "") != 0) continue;
    if (pX) *pX = l.X;
    if (pY) *pY = l.Y;
    if (pVisible) *pVisible = l.flVisible;
    if (pLocked) *pLocked = l.flLocked;
    return 1;
  }
  return 0;
}

// Draws an image into a picture like XmtCopyImage, but a pixel with a
// marker's value is transparent or recoloured only when the decoded picture
// (kept beside it) marks it so: on a screen whose white or near white has a
// marker's value, such a pixel would otherwise vanish or take the layer's
// colour.
static void CopyLayer(const XmtPixmapPair* pPair, XImage* pTarget, int x, int y, unsigned long Color) {
  const XmtRawImage& Raw = pPair->Raw;
  // The decoded picture decides the markers only when its size matches the X image.
  bool Kept = Raw.pPixels && Raw.Width == pPair->pImage->width && Raw.Height == pPair->pImage->height;
  CopyPixels(pPair->pImage, Kept ? &Raw : nullptr, pTarget, x, y, Color);
}

void XmtPictureDraw(XmtData* pPicture, Window Win) {
  XmtPictureData* pPic = PictureOf(pPicture);
  if (!pPic || !AppDisplay || !Win) return;
  // The X image and GC are made on the first draw and kept.
  if (!pPic->pImage) pPic->pImage = NewXImage(pPic->Width, pPic->Height);
  if (!pPic->pImage || !pPic->pImage->data) return;
  if (!pPic->Gc) pPic->Gc = XCreateGC(AppDisplay, Win, 0, nullptr);
  // Each draw starts from the background, then draws the visible layers in list order, later
  // layers over earlier ones.
  XmtClearImage(pPic->pImage, pPic->Background);
  for (int n = 0; n < pPic->LayerCnt; n++) {
    XmtLayer& l = pPic->Layers[n];
    // A layer whose image has no X image (decoded without a display or not decoded) is not drawn.
    if (l.flVisible && l.pImage && l.pImage->pImage) CopyLayer(l.pImage, pPic->pImage, l.X, l.Y, l.Color);
  }
  XPutImage(AppDisplay, Win, pPic->Gc, pPic->pImage, 0, 0, 0, 0, static_cast<unsigned>(pPic->Width),
            static_cast<unsigned>(pPic->Height));
}

void XmtPictureEventHandler(Widget W, XtPointer pClient, XtPointer pCall) {
  XmtData* pData = static_cast<XmtData*>(pClient);
  XmAnyCallbackStruct* pAny = static_cast<XmAnyCallbackStruct*>(pCall);
  if (!pData) return;
  // An expose of a realized picture redraws it; every other call goes to XmtEventHandler.
  if (PictureOf(pData) && pAny && pAny->reason == XmCR_EXPOSE && XtIsRealized(W)) {
    XmtPictureDraw(pData, XtWindow(W));
    return;
  }
  XmtEventHandler(W, pClient, pCall);
}

XmtData* XmtNewPicture(XmtData* pParent) { return XmtNewSimpleObject(XmtPicture, pParent, nullptr); }
