// Fuzz target for the image decoders: the input is decoded as a GIF, and,
// by its first bytes, as an XPM, XPM2 or XBM text; every pixel of a decoded
// image is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/MainUtils.h"
// clang-format off
#include "xmt/XmtPixmap.h"
#include "xmt/gif.h"
// clang-format on

static uint32_t Touch(const XmtRawImage& Image) {
  uint32_t Sum = 0;
  for (long i = 0; i < static_cast<long>(Image.Width) * Image.Height; i++) Sum += Image.pPixels[i];
  return Sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size) {
  static bool Quiet = freopen("/dev/null", "w", stderr) != nullptr;
  (void)Quiet;
  XmtRawImage Image;
  if (GifDecode(pData, Size, &Image)) {
    volatile uint32_t s = Touch(Image);
    (void)s;
    XmtFreeRawImage(&Image);
  }
  if (XmtDecodeImage(pData, Size, &Image)) {
    volatile uint32_t s = Touch(Image);
    (void)s;
    XmtFreeRawImage(&Image);
  }
  return 0;
}
