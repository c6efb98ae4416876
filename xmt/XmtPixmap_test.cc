// Tests of the image decoders against netpbm's reading of the same files:
// GIFs of every colour depth, interlaced, XPM and XBM; damaged data.
#include "tests/TestUtil.h"
// clang-format off
#include "xmt/XmtPixmap.h"
#include "xmt/gif.h"
// clang-format on

#include <fcntl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// Runs argv with standard input and output redirected to files; the status.
int RunCmd(const std::vector<std::string>& Args, const std::string& In, const std::string& Out) {
  // Forks a child that runs Args with standard input from In (or /dev/null when In is empty),
  // output truncated into Out and errors discarded. The parent waits and returns the exit status,
  // or -1 when the child ended without exiting, for example by a signal.
  pid_t Pid = fork();
  if (Pid == 0) {
    int i = open(In.empty() ? "/dev/null" : In.c_str(), O_RDONLY);
    int o = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open("/dev/null", O_WRONLY);
    // Status 127 when a redirect cannot be opened, or, below, when execvp fails. This is the
    // shell's "command not found" code, which SetUp checks to detect a missing netpbm.
    if (i < 0 || o < 0 || e < 0) _exit(127);
    dup2(i, 0), dup2(o, 1), dup2(e, 2);
    std::vector<char*> Argv;
    // execvp takes non-const char*. The strings in Args stay alive, since the child either becomes
    // the new program or exits.
    for (const std::string& a : Args) Argv.push_back(const_cast<char*>(a.c_str()));
    Argv.push_back(nullptr);
    execvp(Argv[0], Argv.data());
    _exit(127);
  }
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
}

// A PNM file (P4, P5, P6, maxval up to 255) as 0xRRGGBB words.
bool ReadPnm(const std::string& Path, int* pW, int* pH, std::vector<uint32_t>* pPixels) {
  std::string Data = ReadFile(Path);
  size_t Pos = 0;
  // Returns the next whitespace-separated header word, skipping blanks and '#' comments up to the
  // end of their line.
  auto Word = [&]() {
    while (Pos < Data.size() && (isspace(static_cast<unsigned char>(Data[Pos])) || Data[Pos] == '#')) {
      if (Data[Pos] == '#')
        while (Pos < Data.size() && Data[Pos] != '\n') Pos++;
      else
        Pos++;
    }
    std::string w;
    while (Pos < Data.size() && !isspace(static_cast<unsigned char>(Data[Pos]))) w += Data[Pos++];
    return w;
  };
  std::string Magic = Word();
  int W = atoi(Word().c_str()), H = atoi(Word().c_str());
  // P4 has no maxval field, so Max is taken as 1 for the range check.
  int Max = Magic == "P4" ? 1 : atoi(Word().c_str());
  // Skips the single whitespace byte that separates the header from the raster.
  Pos++;
  if (W < 1 || H < 1 || Max < 1 || Max > 255) return false;
  pPixels->assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.data()) + Pos;
  size_t Left = Data.size() - Pos;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t v;
      size_t i = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
      if (Magic == "P6") {
        // P6 stores three bytes per pixel. A raster shorter than the picture makes the read fail
        // instead of running past Data.
        if (3 * i + 2 >= Left) return false;
        v = (uint32_t(p[3 * i]) << 16) | (uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
      } else if (Magic == "P5") {
        if (i >= Left) return false;
        // A grey byte is repeated into all three channels, e.g. 0x80 becomes 0x808080.
        v = p[i] * 0x010101u;
      } else if (Magic == "P4") {
        // P4 rows are padded to whole bytes, most significant bit first, and a set bit is black.
        // For W = 21 each row takes 3 bytes, and x = 9 reads bit 6 of byte 1 of its row.
        size_t Byte = static_cast<size_t>(y) * static_cast<size_t>((W + 7) / 8) + static_cast<size_t>(x / 8);
        if (Byte >= Left) return false;
        v = (p[Byte] >> (7 - x % 8)) & 1 ? 0 : 0xFFFFFF;
      } else {
        return false;
      }
      (*pPixels)[i] = v;
    }
  *pW = W;
  *pH = H;
  return true;
}

// Decodes File and compares every pixel with netpbm's reading (Reader).
void ExpectSameAsNetpbm(const TempDir& d, const std::string& File, const std::string& Reader) {
  std::string Data = ReadFile(File);
  XmtRawImage Image;
  ASSERT_EQ(1, XmtDecodeImage(reinterpret_cast<const unsigned char*>(Data.data()), Data.size(), &Image)) << File;
  // The reference converter writes ref.pnm in the test's directory, replacing the previous one on
  // each call.
  ASSERT_EQ(0, RunCmd({Reader, File}, "", d / "ref.pnm")) << Reader;
  int W = 0, H = 0;
  std::vector<uint32_t> Ref;
  ASSERT_TRUE(ReadPnm(d / "ref.pnm", &W, &H, &Ref)) << File;
  ASSERT_EQ(W, Image.Width) << File;
  ASSERT_EQ(H, Image.Height) << File;
  int Diff = 0;
  // The decoder's top byte carries the opaque, transparent or recolour marker, which netpbm output
  // does not have, so only the low 24 bits are compared. Every differing pixel is counted, but
  // only the first three are reported, at coordinates i % W, i / W.
  for (size_t i = 0; i < Ref.size(); i++)
    if ((Image.pPixels[i] & 0xFFFFFF) != Ref[i] && Diff++ < 3)
      ADD_FAILURE() << File << " pixel " << i % W << "," << i / W << ": " << std::hex << Image.pPixels[i] << " want "
                    << Ref[i];
  EXPECT_EQ(0, Diff) << File;
  XmtFreeRawImage(&Image);
}

// A test picture: a grey ramp of Levels levels beside coloured bars.
std::string MakePicture(const TempDir& d, int Levels, const char* pName) {
  // Builds a Levels-wide, 5-row grey ramp, turns it into PPM and appends a 3x5 block of one colour
  // on its right, so the picture is Levels + 3 pixels wide. The statuses of these commands are not
  // checked; a failure shows up in the caller's later conversion or comparison.
  std::string Ramp = d / "ramp.pgm", Colour = d / "colour.ppm", Bars = d / "bars.ppm", Out = d / pName;
  RunCmd({"pgmramp", "-lr", std::to_string(Levels), "5"}, "", Ramp);
  RunCmd({"pgmtoppm", "white", Ramp}, "", Colour);
  RunCmd({"ppmmake", "rgb:12/34/56", "3", "5"}, "", Bars);
  RunCmd({"pamcat", "-leftright", Colour, Bars}, "", Out);
  return Out;
}

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips the whole fixture when pamtogif cannot be started.
    if (RunCmd({"pamtogif", "-version"}, "", "/dev/null") == 127) GTEST_SKIP() << "netpbm missing";
  }
  // Each test gets its own temporary directory; operator/ builds paths inside it.
  TempDir d;
};

TEST_F(Images, GifOfEveryDepthMatchesNetpbm) {
  // 2, 4, 16, 128 and 256 grey levels plus one colour: code sizes 2 to 8.
  for (int Levels : {1, 3, 15, 127, 255}) {
    std::string Ppm = MakePicture(d, Levels, "in.ppm");
    for (bool Interlace : {false, true}) {
      // The name encodes the level count and interlacing, e.g. l15i.gif, so each output keeps its
      // own file.
      std::string Gif = d / ("l" + std::to_string(Levels) + (Interlace ? "i" : "") + ".gif");
      std::vector<std::string> Args = {"pamtogif"};
      // Interlaced GIFs store rows in four passes, which the decoder must put back in order.
      if (Interlace) Args.push_back("-interlace");
      Args.push_back(Ppm);
      ASSERT_EQ(0, RunCmd(Args, "", Gif));
      ExpectSameAsNetpbm(d, Gif, "giftopnm");
    }
  }
}

TEST_F(Images, LargeGifFillsTheLzwTable) {
  // Enough distinct strings to grow the codes to 12 bits and clear the table.
  std::string Noise = d / "noise.pgm", Gif = d / "noise.gif";
  // A fixed seed keeps the noise, and so the test, the same on every run.
  ASSERT_EQ(0, RunCmd({"pgmnoise", "-randomseed=7", "300", "200"}, "", Noise));
  ASSERT_EQ(0, RunCmd({"pamtogif", Noise}, "", Gif));
  ExpectSameAsNetpbm(d, Gif, "giftopnm");
}

TEST_F(Images, XpmAndXbmMatchNetpbm) {
  std::string Ppm = MakePicture(d, 15, "in.ppm"), Xpm = d / "in.xpm";
  ASSERT_EQ(0, RunCmd({"ppmtoxpm", Ppm}, "", Xpm));
  ExpectSameAsNetpbm(d, Xpm, "xpmtoppm");
  std::string Pbm = d / "in.pbm", Xbm = d / "in.xbm", Ramp = d / "r.pgm";
  RunCmd({"pgmramp", "-lr", "21", "6"}, "", Ramp);
  // Thresholding turns the ramp into a black-and-white bitmap, the only kind of picture XBM holds.
  ASSERT_EQ(0, RunCmd({"pgmtopbm", "-threshold", Ramp}, "", Pbm));
  ASSERT_EQ(0, RunCmd({"pbmtoxbm", Pbm}, "", Xbm));
  ExpectSameAsNetpbm(d, Xbm, "xbmtopbm");
}

TEST_F(Images, DamagedGifsGiveAMessageNotACrash) {
  std::string Ppm = MakePicture(d, 127, "in.ppm"), Gif = d / "in.gif";
  ASSERT_EQ(0, RunCmd({"pamtogif", Ppm}, "", Gif));
  std::string Data = ReadFile(Gif);
  XmtRawImage Image;
  // Every cut inside the image data is refused with a message.
  for (size_t Len = 0; Len + 2 < Data.size(); Len += 7) {
    CaptureStderr Err;
    int Ok = XmtDecodeImage(reinterpret_cast<const unsigned char*>(Data.data()), Len, &Image);
    if (Ok) XmtFreeRawImage(&Image);
    EXPECT_TRUE(Len < 6 || !Ok) << Len;
    if (Len >= 13) {
      EXPECT_NE(std::string::npos, Err.Text().find("WARNING: GIF image")) << Len;
    }
  }
  // Bytes of the image data changed: any result but a crash.
  for (size_t i = 13; i < Data.size(); i += 3) {
    std::string Bad = Data;
    Bad[i] = static_cast<char>(Bad[i] ^ 0x5A);
    CaptureStderr Err;
    if (XmtDecodeImage(reinterpret_cast<const unsigned char*>(Bad.data()), Bad.size(), &Image))
      XmtFreeRawImage(&Image);
  }
  // Sizes past the limit and other signatures are refused.
  std::string Huge = Data;
  // Bytes 6 and 7 are the little-endian logical screen width, here 65535, above XmtImageMax.
  Huge[6] = Huge[7] = static_cast<char>(0xFF);
  CaptureStderr Err;
  EXPECT_EQ(0, XmtDecodeImage(reinterpret_cast<const unsigned char*>(Huge.data()), Huge.size(), &Image));
  // "GIF88a" is neither GIF87a nor GIF89a, so the decoder is expected to reject it.
  EXPECT_EQ(nullptr, GifDecode(reinterpret_cast<const unsigned char*>("GIF88a0123456789"), 16, &Image));
  EXPECT_NE(std::string::npos, Err.Text().find("GIF image: size 65535x"));
}

TEST_F(Images, CutXpmAndXbmShowOnlyWhatIsThere) {
  // Every cut of an XPM, an XPM2 and an XBM file either is refused or gives
  // an image of the full size whose pixels are the file's or the fill; an
  // image that differs from the whole file's always comes with a message.
  std::string Ppm = MakePicture(d, 15, "in.ppm"), Xpm = d / "in.xpm", Pbm = d / "in.pbm", Xbm = d / "in.xbm";
  ASSERT_EQ(0, RunCmd({"ppmtoxpm", Ppm}, "", Xpm));
  ASSERT_EQ(0, RunCmd({"pbmmake", "-gray", "21", "6"}, "", Pbm));
  ASSERT_EQ(0, RunCmd({"pbmtoxbm", Pbm}, "", Xbm));
  std::string Xpm3 = ReadFile(Xpm);
  // The same picture as XPM2: the quoted lines without quotes.
  std::string Xpm2 = "! XPM2\n";
  // Copies the text between each pair of quotes as one line. e is the closing quote, and the
  // search resumes after it.
  for (size_t q = Xpm3.find('"'); q != std::string::npos; q = Xpm3.find('"', q)) {
    size_t e = Xpm3.find('"', q + 1);
    Xpm2 += Xpm3.substr(q + 1, e - q - 1) + "\n";
    q = e + 1;
  }
  const struct {
    const char* pName;
    std::string Data;
    uint32_t Fill;
  } Files[] = {{"XPM", Xpm3, XmtOpaque}, {"XPM2", Xpm2, XmtOpaque}, {"XBM", ReadFile(Xbm), XmtOpaque | 0xFFFFFF}};
  for (const auto& f : Files) {
    XmtRawImage Whole;
    ASSERT_EQ(1, XmtDecodeImage(reinterpret_cast<const unsigned char*>(f.Data.data()), f.Data.size(), &Whole))
        << f.pName;
    size_t Pixels = static_cast<size_t>(Whole.Width) * static_cast<size_t>(Whole.Height);
    // Every prefix from 10 bytes on is decoded. A refusal must say "bad header". An accepted cut
    // must keep the full size and hold only the whole file's pixels or the fill.
    for (size_t Len = 10; Len < f.Data.size(); Len++) {
      XmtRawImage Image;
      CaptureStderr Err;
      if (!XmtDecodeImage(reinterpret_cast<const unsigned char*>(f.Data.data()), Len, &Image)) {
        EXPECT_NE(std::string::npos, Err.Text().find("image: bad header")) << f.pName << " cut at " << Len;
        continue;
      }
      ASSERT_EQ(Whole.Width, Image.Width) << f.pName << " cut at " << Len;
      ASSERT_EQ(Whole.Height, Image.Height) << f.pName << " cut at " << Len;
      size_t Wrong = 0, Filled = 0;
      for (size_t i = 0; i < Pixels; i++) {
        if (Image.pPixels[i] == Whole.pPixels[i]) continue;
        if (Image.pPixels[i] == f.Fill)
          Filled++;
        else
          Wrong++;
      }
      EXPECT_EQ(0u, Wrong) << f.pName << " cut at " << Len;
      // Any filled pixels must come with a message containing "missing".
      if (Filled) {
        EXPECT_NE(std::string::npos, Err.Text().find("missing")) << f.pName << " cut at " << Len;
      }
      XmtFreeRawImage(&Image);
    }
    XmtFreeRawImage(&Whole);
  }
}

TEST(XmtLoadXPM, MarkersMissingRowsAndXpm2) {
  // A 3x3 image with three one-character colours (red, None, symbolic) but only two rows, so
  // pixels 6 to 8, the third row, are the fill.
  const char Xpm[] =
      "/* XPM */\nstatic char *x[] = {\n\"3 3 3 1\",\n\"a c #FF0000\",\n\"b c None\",\n\"c s mask c #00FF00\",\n"
      "\"abc\",\n\"cba\"};\n";
  XmtRawImage Image;
  CaptureStderr Err;
  ASSERT_NE(nullptr, XmtLoadXPM(Xpm, &Image, 0));
  EXPECT_EQ(XmtOpaque | 0xFF0000u, Image.pPixels[0]);
  EXPECT_EQ(XmtTransparent, Image.pPixels[1]);
  // Only the marker of the symbolic colour is checked, not its RGB part.
  EXPECT_EQ(XmtRecolour, Image.pPixels[2] & 0xFF000000u);
  EXPECT_EQ(XmtOpaque, Image.pPixels[6]);  // the missing third row
  EXPECT_NE(std::string::npos, Err.Text().find("XPM image: 1 of 3 rows missing"));
  XmtFreeRawImage(&Image);
  const char Xpm2[] = "! XPM2\n2 1 2 1\nx c red\ny c blue\nxy\n";
  ASSERT_NE(nullptr, XmtLoadXPM(Xpm2, &Image, 1));
  EXPECT_EQ(XmtOpaque | 0xFF0000u, Image.pPixels[0]);
  EXPECT_EQ(XmtOpaque | 0x0000FFu, Image.pPixels[1]);
  XmtFreeRawImage(&Image);
  // Header lines expected to be refused: zero size, 300 colours of one character each, nine
  // characters per pixel, and no values line at all.
  const char* Bad[] = {"/* XPM */ \"0 0 1 1\"", "/* XPM */ \"2 2 300 1\"", "/* XPM */ \"2 2 1 9\"", "/* XPM */"};
  for (const char* b : Bad) EXPECT_EQ(nullptr, XmtLoadXPM(b, &Image, 0)) << b;
}

}  // namespace
