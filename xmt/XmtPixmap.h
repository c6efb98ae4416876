// XmtPixmap.h - images of the toolkit: XPM, XBM and GIF texts decoded into
// client-side pictures, turned into X images and pixmaps kept by name;
// pixmap labels, icons and layered pictures.
#pragma once
#include "xmt/XmtNew.h"

#include <cstdint>
#include <type_traits>

// A decoded image: one 32-bit word per pixel, 0x00RRGGBB with the marker
// in the top byte: XmtOpaque, XmtTransparent (XPM "None") or XmtRecolour
// (XPM symbolic colour "s").
enum : uint32_t { XmtOpaque = 0xFF000000u, XmtTransparent = 0x00000000u, XmtRecolour = 0x01000000u };
struct XmtRawImage {
  int Width;
  int Height;
  uint32_t* pPixels;  // Width * Height words (GetMem)
};
static_assert(std::is_trivial_v<XmtRawImage>);

// Images larger than this many pixels on a side are refused.
constexpr int XmtImageMax = 8192;

// Decoders. Each returns the position after the image in the text (the end
// of the data for GIF), or null when the data is not an image of that kind
// or is damaged; a damaged image also gets a message naming what is wrong.
// pImage receives a new picture (free with XmtFreeRawImage) only on success.
const char* XmtLoadXPM(const char* pText, XmtRawImage* pImage, int IsXPM2);
const char* XmtLoadXBM(const char* pText, XmtRawImage* pImage);
const unsigned char* XmtLoadGIF(const unsigned char* pData, size_t Size, XmtRawImage* pImage);
void XmtFreeRawImage(XmtRawImage* pImage);

// The kind of an image text: 'G' GIF, '2' XPM2, 'X' XPM, 'B' XBM, 0 unknown.
int XmtImageKind(const unsigned char* pData, size_t Size);
// Decodes any of the three kinds; 1 on success.
int XmtDecodeImage(const unsigned char* pData, size_t Size, XmtRawImage* pImage);

// An image kept under its name in XmtPixmaps.
struct XmtPixmapPair {
  XImage* pImage;   // client-side pixels in the screen's depth, or null
  Pixmap Pix;       // the pixmap made from it, or 0
  XmtRawImage Raw;  // the decoded picture (kept for pictures), or empty
};
static_assert(std::is_trivial_v<XmtPixmapPair>);

// With the transparent and recolourable markers: pixels of "None" and "s"
// colours keep their marker in the X image; otherwise "None" takes XmtPixBg.
extern unsigned char flSetColorNone;

// Marker values of an X image of Depth bits (255 for 8, 65535 for 16,
// 16777215 for 24, all bits set otherwise).
unsigned long XmtTransparentPixel(int Depth);
unsigned long XmtRecolourPixel(int Depth);

// i name !text or i name file;  (pName null: read from the description), or
// the file pName. The entry, which has no image when the text is unreadable
// or damaged; null only without a name.
XmtPixmapPair* XmtNewImage(const char* pName);
// Turns an image text into an X image and pixmap (display needed). Returns
// 1 when an image was made.
int XmtCreatePixmap(const unsigned char* pData, size_t Size, XmtPixmapPair* pPair);
// Fills an X image / draws pSource into pTarget at (x, y): transparent
// pixels skipped, recolourable ones drawn in Color; nothing when the source
// is larger than the target. Clipped to the target.
void XmtClearImage(XImage* pImage, unsigned long Pixel);
void XmtCopyImage(XImage* pSource, XImage* pTarget, int x, int y, unsigned long Color);

// l(@name[,colours]): a pixmap label; 1 when the label became a pixmap.
int XmtLabelPixmap(XmtInfo* pInfo, const char* pName);
// Selects icon n of an object's icon list.
void XmtSelectIcon(XmtData* pData, int n);
// Makes the icon part of a composite object inside its box (or under its
// parent): a label "<name>_i" showing the first icon, unless the list starts
// "i(&". A list "i(@&picture@&icons)" first makes the picture "<name>_p"
// from the picture text (a picture's attributes, or only its layer list)
// and keeps "i(icons)" as the icon list.
void XmtMakeIcon(XmtData* pMain, XmtData* pBox);

// Pictures: a drawing area showing named image layers.
XmtData* XmtNewPicture(XmtData* pParent);
// Sets up a new picture object from its description: L(layer x/y, ...)
// names images of XmtPixmaps as layers; s(w,h) or the layers give the size.
void XmtInitPicture(XmtData* pPicture, XmtInfo* pInfo);
void XmtSetPictureData(const char* pPicture, const char* pCommands);
void XmtPictureDraw(XmtData* pPicture, Window Win);
void XmtPictureEventHandler(Widget W, XtPointer pClient, XtPointer pCall);
// Layer inspection for tests: 1 when the layer exists; its state.
int XmtGetPictureLayer(const char* pPicture, const char* pLayer, int* pX, int* pY, int* pVisible, int* pLocked);
