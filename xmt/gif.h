// gif.h - GIF (87a and 89a) decoder into a client-side picture.
#pragma once
#include <cstddef>

#include "xmt/XmtPixmap.h"

// Decodes the GIF in Size bytes at pData onto a canvas of its logical size.
// Every header, colour map, image descriptor, sub-block and LZW code is
// checked against the data's real length; image frames are clipped to the
// canvas. Returns the position after the last block read, or null when the
// data is not a GIF or is damaged (a warning then says what is wrong).
const unsigned char* GifDecode(const unsigned char* pData, size_t Size, XmtRawImage* pImage);
