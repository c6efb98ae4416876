// duv.cc - the image converter: GIF, JPEG, Sun raster and TIFF images become
// a one-page PostScript program that places the image within 18-point
// margins of the page in force, as large as fits and keeping its shape, in
// colour when the image has colour.
//
//   duv rgif|rjpg|rras|rtif|rpng|rbmp|rpnm FILE
//                                  reads the image; the intermediate form
//                                  (a portable anymap) on standard output
//   duv w -infile FILE             the intermediate form in FILE becomes
//                                  PostScript on standard output
//   duv pdf WIDTH HEIGHT FILE      the PDF document FILE becomes PostScript
//                                  for pages of WIDTH x HEIGHT points on
//                                  standard output (pdftops)
//
// Reading runs the netpbm converter of the type (giftopnm, jpegtopnm,
// rasttopnm, tifftopnm, pngtopnm, bmptopnm, pamtopnm) by fork/exec with the
// image as its standard input;
// nothing reaches standard output unless it succeeded. Exit status: 0 done,
// 1 the image or intermediate file cannot be read or converted (a message
// names the file), 2 bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/utils.h"

static const char DuvUsage[] =
    "usage: duv rgif|rjpg|rras|rtif|rpng|rbmp|rpnm FILE\n"
    "       duv w -infile FILE\n"
    "       duv pdf WIDTH HEIGHT FILE\n";
static const char DuvCannotOpen[] = "duv: cannot open %s: %s\n";
static const char DuvConvertFailed[] = "duv: cannot convert %s: %s %s\n";
static const char DuvNotImage[] = "duv: %s is not a readable image: %s\n";
static const char DuvWriteFailed[] = "duv: cannot write the output: %s\n";
static const char DuvTooLarge[] =
    "duv: cannot convert %s: the image claims %ld x %ld pixels, more than a conversion may take\n";
static const char DuvNoMemory[] = "duv: cannot convert %s: not enough memory\n";

// Converter programs by type word.
static const struct {
  const char* pWord;
  const char* pProgram;
} DuvReaders[] = {
    {"rgif", "giftopnm"},
    {"rjpg", "jpegtopnm"},
    {"rras", "rasttopnm"},
    {"rtif", "tifftopnm"},
    {"rpng", "pngtopnm"},
    {"rbmp", "bmptopnm"},
    {"rpnm", "pamtopnm"},
};

// The white space around the image on every side, points.
constexpr int DuvMargin = 18;
// Images larger than this many samples are refused, before they are read
// when their header tells the size (a damaged or hostile header must not
// make a conversion allocate without bound): an A4 page at 600 dpi in
// colour fits. A conversion holds about three copies of the samples.
constexpr double DuvMaxSamples = 150e6;
// The largest intermediate file: the samples at 16 bits and a header.
constexpr size_t DuvMaxAnymap = static_cast<size_t>(DuvMaxSamples) * 2 + 4096;

// The document of the conversion, named when memory runs out.
static const char* pDuvDocument = "";

// Reads everything from Fd into *pOut, at most Limit bytes. False on a
// read error or when there is more (errno EFBIG).
static bool ReadAll(int Fd, std::string* pOut, size_t Limit = DuvMaxAnymap) {
  char Buf[65536];
  for (;;) {
    ssize_t n = read(Fd, Buf, sizeof Buf);
    if (n > 0) {
      if (pOut->size() + n > Limit) {
        errno = EFBIG;
        return false;
      }
      pOut->append(Buf, n);
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

static bool WriteAll(const std::string& Data) {
  size_t Done = 0;
  while (Done < Data.size()) {
    ssize_t n = write(1, Data.data() + Done, Data.size() - Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fprintf(stderr, DuvWriteFailed, strerror(errno));
      return false;
    }
    Done += n;
  }
  return true;
}

// ------------------------------------------------------------ anymap
// A decoded image: 8-bit samples, 1 (gray) or 3 (RGB) per pixel, rows top
// down; or a bitmap (Bits 1, rows padded to whole bytes, 1 = black).
struct Image {
  int Width = 0, Height = 0;
  int Components = 0;  // 1 or 3
  int Bits = 8;        // 8, or 1 for a bitmap
  std::string Samples;
};

// Reads the anymap header fields and sample values of a P1..P6 file.
struct AnymapReader {
  const std::string& Data;
  size_t Pos = 0;

  // The next decimal number of the header or of plain samples, skipping
  // white space and comments; -1 when there is none.
  long Number() {
    for (;;) {
      while (Pos < Data.size() && isspace(static_cast<unsigned char>(Data[Pos]))) Pos++;
      if (Pos < Data.size() && Data[Pos] == '#') {
        while (Pos < Data.size() && Data[Pos] != '\n') Pos++;
        continue;
      }
      break;
    }
    if (Pos >= Data.size() || !isdigit(static_cast<unsigned char>(Data[Pos]))) return -1;
    long n = 0;
    while (Pos < Data.size() && isdigit(static_cast<unsigned char>(Data[Pos]))) {
      n = n * 10 + (Data[Pos++] - '0');
      if (n > 1000000000L) return -1;
    }
    return n;
  }
};

// Decodes a portable anymap. Null reason on success, else what is wrong.
static const char* DecodeAnymap(const std::string& Data, Image* pImg) {
  if (Data.size() < 3 || Data[0] != 'P' || Data[1] < '1' || Data[1] > '6')
    return "no portable anymap header";
  int Kind = Data[1] - '0';
  AnymapReader r{Data};
  r.Pos = 2;
  long w = r.Number(), h = r.Number();
  long MaxVal = (Kind == 1 || Kind == 4) ? 1 : r.Number();
  if (w < 1 || h < 1 || MaxVal < 1 || MaxVal > 65535) return "bad size or sample range";
  bool Bitmap = Kind == 1 || Kind == 4;
  int Comps = (Kind == 3 || Kind == 6) ? 3 : 1;
  if (double(w) * h * Comps > DuvMaxSamples) return "image too large";
  pImg->Width = static_cast<int>(w);
  pImg->Height = static_cast<int>(h);
  pImg->Components = Comps;
  pImg->Bits = Bitmap ? 1 : 8;
  size_t RowBytes = Bitmap ? (w + 7) / 8 : size_t(w) * Comps;
  std::string& Out = pImg->Samples;
  Out.assign(RowBytes * h, '\0');
  if (Kind >= 4) {
    // Raw samples follow exactly one white-space byte.
    size_t Start = r.Pos + 1;
    int SampleBytes = MaxVal > 255 ? 2 : 1;
    size_t Need = Bitmap ? RowBytes * h : size_t(w) * h * Comps * SampleBytes;
    if (r.Pos >= Data.size() || Data.size() - Start < Need) return "image data cut short";
    if (Bitmap) {
      Out.assign(Data, Start, Need);
      return nullptr;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.data()) + Start;
    for (size_t i = 0; i < Out.size(); i++) {
      long v = SampleBytes == 2 ? (p[2 * i] << 8 | p[2 * i + 1]) : p[i];
      Out[i] = static_cast<char>((v * 255 + MaxVal / 2) / MaxVal);
    }
    return nullptr;
  }
  // Plain (text) samples.
  for (long y = 0; y < h; y++) {
    for (long x = 0; x < w * (Bitmap ? 1 : Comps); x++) {
      long v;
      if (Bitmap) {
        while (r.Pos < Data.size() && isspace(static_cast<unsigned char>(Data[r.Pos]))) r.Pos++;
        if (r.Pos >= Data.size() || (Data[r.Pos] != '0' && Data[r.Pos] != '1'))
          return "image data cut short";
        v = Data[r.Pos++] - '0';
        if (v) Out[y * RowBytes + x / 8] |= static_cast<char>(0x80 >> (x % 8));
        continue;
      }
      v = r.Number();
      if (v < 0) return "image data cut short";
      if (v > MaxVal) return "sample above the maximum";
      Out[y * RowBytes + x] = static_cast<char>((v * 255 + MaxVal / 2) / MaxVal);
    }
  }
  return nullptr;
}

// An RGB image whose pixels are all gray becomes a gray one.
static void DropGrayColour(Image* pImg) {
  if (pImg->Components != 3) return;
  const std::string& s = pImg->Samples;
  for (size_t i = 0; i < s.size(); i += 3)
    if (s[i] != s[i + 1] || s[i] != s[i + 2]) return;
  std::string Gray(s.size() / 3, '\0');
  for (size_t i = 0; i < Gray.size(); i++) Gray[i] = s[3 * i];
  pImg->Samples.swap(Gray);
  pImg->Components = 1;
}

// Appends Data as ASCII85 with the end marker, in lines of 75 characters.
static void Ascii85(const std::string& Data, std::string* pOut) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.data());
  size_t n = Data.size();
  int Col = 0;
  auto Put = [&](char c) {
    pOut->push_back(c);
    if (++Col == 75) {
      pOut->push_back('\n');
      Col = 0;
    }
  };
  pOut->reserve(pOut->size() + n * 5 / 4 + n / 60 + 8);
  for (size_t i = 0; i < n; i += 4) {
    size_t k = n - i < 4 ? n - i : 4;
    unsigned long v = 0;
    for (size_t j = 0; j < 4; j++) v = v << 8 | (j < k ? p[i + j] : 0);
    if (v == 0 && k == 4) {
      Put('z');
      continue;
    }
    char c[5];
    for (int j = 4; j >= 0; j--) {
      c[j] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    for (size_t j = 0; j < k + 1; j++) Put(c[j]);
  }
  pOut->append("~>\n");
}

// The page: the image scaled to the largest size that fits the page size in
// force less the margins, centred, then shown from ASCII85 data.
static std::string ImagePostScript(const Image& Img) {
  char Head[2048];
  const char* pSpace = Img.Components == 3 ? "/DeviceRGB" : "/DeviceGray";
  const char* pDecode = Img.Bits == 1 ? "[1 0]" : Img.Components == 3 ? "[0 1 0 1 0 1]" : "[0 1]";
  snprintf(Head, sizeof Head,
           "%%!PS-Adobe-3.0\n%%%%Creator: duv\n%%%%Pages: 1\n%%%%EndComments\n"
           "%%%%Page: 1 1\nsave\n"
           "/duvw %d def /duvh %d def /duvm %d def\n"
           "currentpagedevice /PageSize get aload pop /duvph exch def /duvpw exch def\n"
           "/duvs duvpw duvm 2 mul sub duvw div duvph duvm 2 mul sub duvh div "
           "2 copy gt { exch } if pop def\n"
           "duvpw duvw duvs mul sub 2 div duvph duvh duvs mul sub 2 div translate\n"
           "duvw duvs mul duvh duvs mul scale\n"
           "%s setcolorspace\n"
           "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent %d /Decode %s\n"
           "   /ImageMatrix [%d 0 0 %d 0 %d] /DataSource currentfile /ASCII85Decode filter >>\n"
           "image\n",
           Img.Width, Img.Height, DuvMargin, pSpace, Img.Width, Img.Height, Img.Bits, pDecode,
           Img.Width, -Img.Height, Img.Height);
  std::string Ps = Head;
  Ascii85(Img.Samples, &Ps);
  Ps += "restore\nshowpage\n%%Trailer\n%%EOF\n";
  return Ps;
}

// ------------------------------------------------------------ image size
// The size an image's header claims, read before any converter runs.
struct ClaimedSize {
  long Width = 0, Height = 0;
  int Components = 3;  // when the header does not tell, colour
};

static unsigned Be16(const unsigned char* p) { return p[0] << 8 | p[1]; }
static unsigned Le16(const unsigned char* p) { return p[1] << 8 | p[0]; }
static unsigned long Be32(const unsigned char* p) {
  return static_cast<unsigned long>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// JPEG: the frame header (any SOF marker) after the segments before it.
static bool JpegSize(const std::string& Head, ClaimedSize* pSize) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Head.data());
  size_t n = Head.size(), i = 2;
  while (i + 9 < n) {
    if (p[i] != 0xff) return false;
    unsigned Marker = p[i + 1];
    if (Marker == 0xff) {
      i++;
      continue;
    }
    bool Frame = Marker >= 0xc0 && Marker <= 0xcf && Marker != 0xc4 && Marker != 0xc8 && Marker != 0xcc;
    if (Frame) {
      pSize->Height = Be16(p + i + 5);
      pSize->Width = Be16(p + i + 7);
      pSize->Components = p[i + 9];
      return true;
    }
    if (Marker == 0xda || Marker == 0xd9) return false;
    i += 2 + Be16(p + i + 2);
  }
  return false;
}

// TIFF: width and length (and samples per pixel) of the first directory.
static bool TiffSize(const std::string& Data, ClaimedSize* pSize) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.data());
  size_t n = Data.size();
  if (n < 8) return false;
  bool Big = p[0] == 'M';
  auto U16 = [&](size_t At) { return Big ? Be16(p + At) : Le16(p + At); };
  auto U32 = [&](size_t At) {
    return Big ? Be32(p + At) : static_cast<unsigned long>(Le16(p + At + 2)) << 16 | Le16(p + At);
  };
  unsigned long Dir = U32(4);
  if (Dir + 2 > n) return false;
  unsigned Entries = U16(Dir);
  for (unsigned e = 0; e < Entries && Dir + 2 + 12 * (e + 1) <= n; e++) {
    size_t At = Dir + 2 + 12 * e;
    unsigned Tag = U16(At), Type = U16(At + 2);
    unsigned long Value = Type == 3 ? U16(At + 8) : Type == 4 ? U32(At + 8) : 0;
    if (Tag == 256) pSize->Width = static_cast<long>(Value);
    if (Tag == 257) pSize->Height = static_cast<long>(Value);
    if (Tag == 277) pSize->Components = static_cast<int>(Value);
  }
  return pSize->Width > 0 && pSize->Height > 0;
}

// The size the image's header claims; false when it does not tell (the
// converter's output is bounded all the same).
static bool ImageSize(int Fd, ClaimedSize* pSize) {
  std::string Data;
  struct stat St;
  // A TIFF directory may lie anywhere: small files are read whole.
  size_t Want = fstat(Fd, &St) == 0 && St.st_size < (1 << 20) ? static_cast<size_t>(St.st_size) : 65536;
  Data.resize(Want);
  ssize_t Got = pread(Fd, &Data[0], Want, 0);
  if (Got <= 0) return false;
  Data.resize(static_cast<size_t>(Got));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(Data.data());
  if (Data.size() >= 10 && (Data.compare(0, 6, "GIF87a") == 0 || Data.compare(0, 6, "GIF89a") == 0)) {
    pSize->Width = Le16(p + 6);
    pSize->Height = Le16(p + 8);
    return true;
  }
  if (Data.size() >= 16 && Be32(p) == 0x59a66a95UL) {
    pSize->Width = static_cast<long>(Be32(p + 4));
    pSize->Height = static_cast<long>(Be32(p + 8));
    return true;
  }
  if (Data.size() >= 4 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff) return JpegSize(Data, pSize);
  if (Data.compare(0, 4, std::string("II*\0", 4)) == 0 || Data.compare(0, 4, std::string("MM\0*", 4)) == 0)
    return TiffSize(Data, pSize);
  return false;
}

// 1 (after the message naming the document) when the image claims more
// samples than a conversion may take.
static int ClaimsTooMuch(int Fd, const char* pPath) {
  ClaimedSize Size;
  if (!ImageSize(Fd, &Size)) return 0;
  int Components = Size.Components >= 1 && Size.Components <= 4 ? Size.Components : 3;
  if (double(Size.Width) * double(Size.Height) * Components <= DuvMaxSamples) return 0;
  fprintf(stderr, DuvTooLarge, pPath, Size.Width, Size.Height);
  return 1;
}

// ------------------------------------------------------------ reading
// Runs pProgram with the image on its standard input; its output becomes
// *pOut, its messages *pErr. Null on success, else what went wrong.
static const char* RunReader(const char* pProgram, int ImageFd, std::string* pOut,
                             std::string* pErr, std::string* pWhy) {
  int Pipe[2];
  FILE* pErrFile = tmpfile();
  if (!pErrFile || pipe(Pipe) != 0) return "cannot start";
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(ImageFd, 0);
    dup2(Pipe[1], 1);
    dup2(fileno(pErrFile), 2);
    close(Pipe[0]);
    close(Pipe[1]);
    execlp(pProgram, pProgram, static_cast<char*>(nullptr));
    fprintf(stderr, "cannot run %s: %s\n", pProgram, strerror(errno));
    _exit(127);
  }
  close(Pipe[1]);
  bool ReadOk = Pid > 0 && ReadAll(Pipe[0], pOut);
  // An image larger than its header said: the converter stops here.
  bool TooLarge = !ReadOk && errno == EFBIG;
  if (TooLarge && Pid > 0) kill(Pid, SIGKILL);
  close(Pipe[0]);
  int Status = 0;
  if (Pid > 0)
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
  rewind(pErrFile);
  ReadAll(fileno(pErrFile), pErr, 65536);
  fclose(pErrFile);
  if (Pid < 0) return "cannot start";
  if (TooLarge) return "made more than a conversion may take";
  if (!ReadOk) return "cannot read its output";
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127) return "cannot be run";
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    *pWhy = WIFEXITED(Status) ? "failed with status " + std::to_string(WEXITSTATUS(Status))
                              : "was killed by signal " + std::to_string(WTERMSIG(Status));
    return pWhy->c_str();
  }
  if (pOut->empty()) return "produced nothing";
  return nullptr;
}

// The document opened for reading when it is a plain file; -1 after a
// message naming it otherwise.
static int OpenDocument(const char* pPath) {
  UniqueFd File(open(pPath, O_RDONLY | O_CLOEXEC));
  struct stat St;
  if (File.Get() < 0 || fstat(File.Get(), &St) != 0) {
    fprintf(stderr, DuvCannotOpen, pPath, strerror(errno));
    return -1;
  }
  if (!S_ISREG(St.st_mode)) {
    fprintf(stderr, DuvCannotOpen, pPath, "not a regular file");
    return -1;
  }
  return File.Release();
}

// duv r<type> FILE.
static int ReadImage(const char* pProgram, const char* pPath) {
  UniqueFd File(OpenDocument(pPath));
  if (File.Get() < 0) return 1;
  if (ClaimsTooMuch(File.Get(), pPath)) return 1;
  std::string Out, Err, Why;
  const char* pFault = RunReader(pProgram, File.Get(), &Out, &Err, &Why);
  Image Img;
  if (!pFault && DecodeAnymap(Out, &Img)) pFault = "gave no usable image";
  if (pFault) {
    fprintf(stderr, DuvConvertFailed, pPath, pProgram, pFault);
    if (!Err.empty()) fputs(Err.c_str(), stderr);
    return 1;
  }
  return WriteAll(Out) ? 0 : 1;
}

// duv w -infile FILE.
static int WriteImage(const char* pPath) {
  UniqueFd File(open(pPath, O_RDONLY | O_CLOEXEC));
  std::string Data;
  if (File.Get() < 0 || !ReadAll(File.Get(), &Data)) {
    fprintf(stderr, DuvCannotOpen, pPath, strerror(errno));
    return 1;
  }
  Image Img;
  if (const char* pWhy = DecodeAnymap(Data, &Img)) {
    fprintf(stderr, DuvNotImage, pPath, pWhy);
    return 1;
  }
  DropGrayColour(&Img);
  return WriteAll(ImagePostScript(Img)) ? 0 : 1;
}

// duv pdf WIDTH HEIGHT FILE. The PDF converter writes no page device
// settings of its own unless asked to, so the job's features (page size,
// duplex, copies) stay in force; pages larger than the paper are shrunk to
// fit and every page is centred on it.
static int ConvertPdf(const char* pWidth, const char* pHeight, const char* pPath) {
  static const char Program[] = "pdftops";
  UniqueFd File(OpenDocument(pPath));
  if (File.Get() < 0) return 1;
  char* pEnd = nullptr;
  long Width = strtol(pWidth, &pEnd, 10);
  long Height = pEnd && !*pEnd ? strtol(pHeight, &pEnd, 10) : 0;
  if (!pEnd || *pEnd || Width < 1 || Height < 1 || Width > 100000 || Height > 100000) {
    fprintf(stderr, DuvConvertFailed, pPath, Program, "was given no usable paper size");
    return 1;
  }
  // The document is read through its descriptor, so no name reaches the
  // converter's option parsing.
  std::string W = std::to_string(Width), H = std::to_string(Height);
  fflush(stdout);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(File.Get(), 0);
    execlp(Program, Program, "-q", "-level3", "-paperw", W.c_str(), "-paperh", H.c_str(),
           "/dev/stdin", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  if (Pid > 0)
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
  const char* pFault = nullptr;
  std::string Why;
  if (Pid < 0)
    pFault = "cannot start";
  else if (WIFEXITED(Status) && WEXITSTATUS(Status) == 127)
    pFault = "cannot be run";
  else if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    Why = WIFEXITED(Status) ? "failed with status " + std::to_string(WEXITSTATUS(Status))
                            : "was killed by signal " + std::to_string(WTERMSIG(Status));
    pFault = Why.c_str();
  }
  if (!pFault) return 0;
  fprintf(stderr, DuvConvertFailed, pPath, Program, pFault);
  return 1;
}

// Memory that runs out ends the conversion with a message, not an abort.
static void NoMemory() {
  fprintf(stderr, DuvNoMemory, pDuvDocument);
  _exit(1);
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_DFL);
  std::set_new_handler(NoMemory);
  ToolHelpOrVersion(argc, argv, "duv", DuvUsage);
  if (argc >= 3) pDuvDocument = argv[argc - 1];
  if (argc == 4 && strcmp(argv[1], "w") == 0 && strcmp(argv[2], "-infile") == 0)
    return WriteImage(argv[3]);
  if (argc == 5 && strcmp(argv[1], "pdf") == 0) return ConvertPdf(argv[2], argv[3], argv[4]);
  if (argc == 3)
    for (const auto& r : DuvReaders)
      if (strcmp(argv[1], r.pWord) == 0) return ReadImage(r.pProgram, argv[2]);
  fputs(DuvUsage, stderr);
  return 2;
}
