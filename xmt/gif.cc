// gif.cc - GIF decoder: header, colour maps, extensions, LZW image data.
#include "xmt/gif.h"

#include <cstring>

#include "common/MainUtils.h"
#include "common/MemMgr.h"

// These warning formats are passed to ErrorMsg with the matching arguments: the short warning gets
// the name of the part being read, the size warning gets width and height, and the two code
// warnings get the offending value.
static const char GifWarnShort[] = "GIF image: data ends inside the %s";
static const char GifWarnSize[] = "GIF image: size %dx%d refused";
static const char GifWarnCode[] = "GIF image: bad LZW code %d";
static const char GifWarnCodeSize[] = "GIF image: bad LZW code size %d";

namespace {
// Reader over the GIF bytes; every access is checked.
struct GifReader {
  const unsigned char* p;
  const unsigned char* pEnd;
  // The difference pEnd - p is never negative because p only moves after a Has check or a
  // successful Byte, so casting it to size_t is sound.
  bool Has(size_t n) const { return static_cast<size_t>(pEnd - p) >= n; }
  // Returns -1 rather than reading past pEnd, so callers test for a negative result instead of
  // checking the length first.
  int Byte() { return p < pEnd ? *p++ : -1; }
  int Word() {
    if (!Has(2)) return -1;
    // GIF words are little-endian, so bytes 0x40 0x01 give 0x140, which is 320.
    int v = p[0] | (p[1] << 8);
    p += 2;
    return v;
  }
};

// LZW code reader across the data sub-blocks of one image.
struct GifCodes {
  GifReader* r;
  int BlockLeft;   // bytes left in the current sub-block
  bool Ended;      // the zero-length terminator was read
  unsigned Bits;   // bit buffer, least significant first
  int BitCnt;
  // The next code of Width bits, or -1 when the data ends.
  int Next(int Width) {
    // Width is at most 12 and BitCnt is below Width before each 8-bit refill, so the buffer never
    // holds more than 19 bits.
    while (BitCnt < Width) {
      if (BlockLeft == 0) {
        if (Ended) return -1;
        int n = r->Byte();
        // A zero length byte is the terminator, and a missing byte counts as the end too, so Ended
        // stops any further sub-block from being read.
        if (n <= 0) {
          Ended = true;
          return -1;
        }
        BlockLeft = n;
      }
      int b = r->Byte();
      if (b < 0) return -1;
      BlockLeft--;
      // Each new byte sits above the bits already held because codes are packed least significant
      // bit first.
      Bits |= static_cast<unsigned>(b) << BitCnt;
      BitCnt += 8;
    }
    int Code = static_cast<int>(Bits & ((1u << Width) - 1));
    Bits >>= Width;
    BitCnt -= Width;
    return Code;
  }
  // Skips what is left of the sub-blocks.
  bool SkipRest() {
    // When Ended is set, the terminator was already consumed by Next.
    if (Ended) return true;
    if (!r->Has(static_cast<size_t>(BlockLeft))) return false;
    r->p += BlockLeft;
    BlockLeft = 0;
    for (;;) {
      int n = r->Byte();
      if (n < 0) return false;
      if (n == 0) return true;
      if (!r->Has(static_cast<size_t>(n))) return false;
      r->p += n;
    }
  }
};

// Places decoded pixels row by row, with the interlace passes.
struct GifPlacer {
  XmtRawImage* pImage;
  const uint32_t* pMap;
  int Left, Top, Width, Height;
  bool Interlaced;
  int Row, Col, Pass;
  int Transparent;  // colour index that is transparent, -1 none
  bool Done() const { return Row >= Height; }
  void Put(int Index) {
    if (Done()) return;
    int x = Left + Col, y = Top + Row;
    // A pixel outside the canvas, or one equal to the transparent index, is dropped, but the
    // column still advances so later pixels keep their places.
    if (x >= 0 && y >= 0 && x < pImage->Width && y < pImage->Height && Index != Transparent)
      pImage->pPixels[static_cast<size_t>(y) * static_cast<size_t>(pImage->Width) + static_cast<size_t>(x)] =
          pMap[Index & 255];
    if (++Col < Width) return;
    Col = 0;
    if (!Interlaced) {
      Row++;
      return;
    }
    static const int Step[4] = {8, 8, 4, 2};
    static const int Start[4] = {0, 4, 2, 1};
    // With Height 10, the rows go 0 and 8 in pass 0, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
    // After row 9 the Row value is 11 with Pass 3, so Done becomes true.
    Row += Step[Pass];
    while (Row >= Height && Pass < 3) Row = Start[++Pass];
  }
};
}  // namespace

// There is no bounds check here. Callers first confirm that Has(Cnt * 3) holds, and Cnt is at most
// 256.
static void ReadColorMap(GifReader* r, int Cnt, uint32_t* pMap) {
  for (int i = 0; i < Cnt; i++) {
    uint32_t R = static_cast<uint32_t>(r->p[0]), G = r->p[1], B = r->p[2];
    r->p += 3;
    // Each entry packs red, green and blue as 0xRRGGBB under XmtOpaque.
    pMap[i] = XmtOpaque | (R << 16) | (G << 8) | B;
  }
}

// Decodes one image's LZW data; false when the data is damaged.
static bool DecodeLzw(GifReader* r, GifPlacer* pOut) {
  int MinSize = r->Byte();
  if (MinSize < 0) {
    ErrorMsg(1, 0, GifWarnShort, "image data");
    return false;
  }
  if (MinSize < 1 || MinSize > 11) {
    ErrorMsg(1, 0, GifWarnCodeSize, MinSize);
    return false;
  }
  static unsigned short Prefix[4096];
  static unsigned char Suffix[4096];
  static unsigned char Stack[4097];
  // With MinSize 8, Clear is 256 and End is 257, codes start 9 bits wide, and the first free entry
  // is 258.
  const int Clear = 1 << MinSize, End = Clear + 1;
  int Width = MinSize + 1, Free = Clear + 2, Prev = -1;
  unsigned char First = 0;
  // Only the root entries are set here. Codes from Clear + 2 upward are read only after they are
  // written, because any code above Free is refused.
  for (int i = 0; i < Clear; i++) Prefix[i] = 0, Suffix[i] = static_cast<unsigned char>(i);
  GifCodes c{r, 0, false, 0, 0};
  for (;;) {
    int Code = c.Next(Width);
    if (Code < 0 || Code == End) break;
    if (Code == Clear) {
      Width = MinSize + 1;
      Free = Clear + 2;
      Prev = -1;
      continue;
    }
    // The first code after a clear must be a root, since there is no previous string to extend.
    if (Prev < 0) {
      if (Code >= Clear) {
        ErrorMsg(1, 0, GifWarnCode, Code);
        return false;
      }
      pOut->Put(Code);
      Prev = Code;
      First = static_cast<unsigned char>(Code);
      continue;
    }
    if (Code > Free || (Code == Free && Free >= 4096)) {
      ErrorMsg(1, 0, GifWarnCode, Code);
      return false;
    }
    // The string of the code, last pixel first, onto the stack.
    int Sp = 0, In = Code;
    // A code equal to Free names the string of Prev followed by Prev's first pixel, so that pixel
    // is pushed first and the walk starts at Prev.
    if (Code == Free) {
      Stack[Sp++] = First;
      In = Prev;
    }
    // The loop stops at 4096 entries, so the final root write lands at most at index 4096, which
    // is the last slot of Stack.
    while (In >= Clear && Sp < 4096) {
      Stack[Sp++] = Suffix[In];
      In = Prefix[In];
    }
    Stack[Sp++] = static_cast<unsigned char>(In);
    First = static_cast<unsigned char>(In);
    while (Sp > 0) pOut->Put(Stack[--Sp]);
    if (Free < 4096) {
      Prefix[Free] = static_cast<unsigned short>(Prev);
      Suffix[Free] = First;
      Free++;
      // With Width 9, Free reaching 512 makes the next code 10 bits wide. At 12 bits the table
      // stops growing and the width stays.
      if (Free == (1 << Width) && Width < 12) Width++;
    }
    Prev = Code;
  }
  if (!c.SkipRest()) {
    ErrorMsg(1, 0, GifWarnShort, "image data");
    return false;
  }
  return true;
}

const unsigned char* GifDecode(const unsigned char* pData, size_t Size, XmtRawImage* pImage) {
  // The minimum of 13 bytes is the 6-byte signature plus the 7-byte screen descriptor.
  if (!pData || !pImage || Size < 13) return nullptr;
  if (memcmp(pData, "GIF87a", 6) != 0 && memcmp(pData, "GIF89a", 6) != 0) return nullptr;
  GifReader r{pData + 6, pData + Size};
  int W = r.Word(), H = r.Word(), Flags = r.Byte();
  r.Byte();  // background index
  r.Byte();  // aspect
  // If the data is too short for the two words, W or H is -1, and this check rejects it.
  if (W < 1 || H < 1 || W > XmtImageMax || H > XmtImageMax) {
    ErrorMsg(1, 0, GifWarnSize, W, H);
    return nullptr;
  }
  uint32_t Global[256];
  // Without a global map, index i becomes grey with R, G and B all equal to i, since i * 0x010101
  // repeats the byte.
  for (int i = 0; i < 256; i++) Global[i] = XmtOpaque | static_cast<uint32_t>(i * 0x010101);
  if (Flags & 0x80) {
    // The low three flag bits give the table size, so 7 means 1 << 8, which is 256 entries or 768
    // bytes.
    int Cnt = 1 << ((Flags & 7) + 1);
    if (!r.Has(static_cast<size_t>(Cnt) * 3)) {
      ErrorMsg(1, 0, GifWarnShort, "colour map");
      return nullptr;
    }
    ReadColorMap(&r, Cnt, Global);
  }
  XmtRawImage Img{W, H, static_cast<uint32_t*>(GetMem(sizeof(uint32_t) * static_cast<size_t>(W) * static_cast<size_t>(H)))};
  if (!Img.pPixels) return nullptr;
  int Transparent = -1;
  bool Any = false;
  for (;;) {
    int Block = r.Byte();
    if (Block == '!') {
      int Label = r.Byte();
      // Sub-blocks; a graphic control block may name the transparent index.
      for (;;) {
        int n = r.Byte();
        if (n < 0 || !r.Has(static_cast<size_t>(n))) {
          ErrorMsg(1, 0, GifWarnShort, "extension");
          XmtFreeRawImage(&Img);
          return nullptr;
        }
        if (n == 0) break;
        // In a graphic control block, bit 0 of the first byte says whether the fourth byte is a
        // transparent index.
        if (Label == 0xF9 && n >= 4) Transparent = (r.p[0] & 1) ? r.p[3] : -1;
        r.p += n;
      }
    } else if (Block == ',') {
      int Left = r.Word(), Top = r.Word(), FW = r.Word(), FH = r.Word(), FFlags = r.Byte();
      if (FFlags < 0) {
        ErrorMsg(1, 0, GifWarnShort, "image descriptor");
        XmtFreeRawImage(&Img);
        return nullptr;
      }
      uint32_t Local[256];
      const uint32_t* pMap = Global;
      if (FFlags & 0x80) {
        int Cnt = 1 << ((FFlags & 7) + 1);
        if (!r.Has(static_cast<size_t>(Cnt) * 3)) {
          ErrorMsg(1, 0, GifWarnShort, "colour map");
          XmtFreeRawImage(&Img);
          return nullptr;
        }
        // Entries beyond a short local map keep the global colours, because Put can index any of
        // the 256 entries.
        for (int i = 0; i < 256; i++) Local[i] = Global[i];
        ReadColorMap(&r, Cnt, Local);
        pMap = Local;
      }
      GifPlacer Out{&Img, pMap, Left, Top, FW, FH, (FFlags & 0x40) != 0, 0, 0, 0, Transparent};
      if (!DecodeLzw(&r, &Out)) {
        XmtFreeRawImage(&Img);
        return nullptr;
      }
      Any = true;
      // The transparent index applies only to the next image.
      Transparent = -1;
    } else {
      // The trailer, an unknown block or the end of the data.
      if (Block == ';' || Any) break;
      ErrorMsg(1, 0, GifWarnShort, "image list");
      XmtFreeRawImage(&Img);
      return nullptr;
    }
  }
  *pImage = Img;
  return r.p;
}
