// PrinterLink.cc - a job's bytes to a raw TCP printer or a DIRECT device.
#include "common/PrinterLink.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/utils.h"

// Read when ConnectPrinter sets a socket's send and receive limits, so a change reaches only later
// connections; the failure messages always quote the current value.
int PrinterIoTimeout = 60;
const int PrinterConnectTimeout = 10;
// Set by ConnectPrinter (to -1 when it fails) and cleared by DropPrinterLink; volatile so a read
// in a signal handler sees the last stored descriptor.
volatile int PrinterSocket = -1;
const char PrinterFileEnded[] = "the file ended early";

// The largest block one kernel copy is asked for, and the buffer of the
// copy where the kernel cannot do it.
static const long long KernelBlock = 1LL << 30;
static const size_t CopyBuffer = 256 * 1024;

// Examples: "[::1]:9100" gives "::1" and "9100"; "lp1:515" gives "lp1" and "515"; "fe80::1" has a
// second colon, so it stays the whole host with the default port.
void SplitHostPort(const std::string& Printer, const char* pDefaultPort, std::string* pHost, std::string* pPort) {
  *pHost = Printer;
  *pPort = pDefaultPort;
  if (!Printer.empty() && Printer[0] == '[') {
    size_t Close = Printer.find(']');
    if (Close != std::string::npos) {
      *pHost = Printer.substr(1, Close - 1);
      if (Close + 1 < Printer.size() && Printer[Close + 1] == ':') *pPort = Printer.substr(Close + 2);
    }
    return;
  }
  size_t Colon = Printer.find(':');
  // A single colon splits host and port; two or more mean a bare IPv6 address, which keeps the
  // default port.
  if (Colon != std::string::npos && Printer.find(':', Colon + 1) == std::string::npos) {
    *pHost = Printer.substr(0, Colon);
    *pPort = Printer.substr(Colon + 1);
  }
}

// Tries each resolved address in turn until one connects; *pWhy keeps the last failure, and
// *pRetry stays true once the name resolved.
int ConnectPrinter(const std::string& Host, const std::string& Port, std::string* pWhy, bool* pRetry) {
  struct addrinfo Hints;
  memset(&Hints, 0, sizeof Hints);
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* pList = nullptr;
  int Rc = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &pList);
  if (Rc != 0) {
    *pWhy = std::string("unknown host: ") + gai_strerror(Rc);
    *pRetry = Rc == EAI_AGAIN;
    return -1;
  }
  int Fd = -1;
  *pRetry = true;
  for (struct addrinfo* a = pList; a && Fd < 0; a = a->ai_next) {
    // UniqueFd closes a socket that fails, at each continue.
    UniqueFd s(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (s.Get() < 0) {
      *pWhy = strerror(errno);
      continue;
    }
    if (connect(s.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        *pWhy = strerror(errno);
        continue;
      }
      struct pollfd p = {s.Get(), POLLOUT, 0};
      // The non-blocking connect is bounded: 10 seconds gives a poll of 10000 ms.
      int Ready = poll(&p, 1, PrinterConnectTimeout * 1000);
      int Error = 0;
      socklen_t Len = sizeof Error;
      if (Ready <= 0) {
        *pWhy = "connection timed out";
        continue;
      }
      // SO_ERROR reports the outcome of the pending connect once the socket is writable.
      getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &Error, &Len);
      if (Error) {
        *pWhy = strerror(Error);
        continue;
      }
    }
    // Blocking from here on, with time limits on every read and write.
    fcntl(s.Get(), F_SETFL, fcntl(s.Get(), F_GETFL) & ~O_NONBLOCK);
    // After this limit, a blocked send or recv fails with EAGAIN, which PrinterIoFailure and
    // AwaitPrinterEnd turn into timeout messages.
    struct timeval Tv = {PrinterIoTimeout, 0};
    setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
    setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    Fd = s.Release();
  }
  freeaddrinfo(pList);
  PrinterSocket = Fd;
  return Fd;
}

std::string PrinterIoFailure(int Error) {
  if (Error == EAGAIN || Error == EWOULDBLOCK)
    return "the printer stopped reading or answering for " + std::to_string(PrinterIoTimeout) + " seconds";
  return strerror(Error);
}

bool PrinterWriteAll(int Fd, const char* p, size_t n, std::string* pWhy) {
  while (n > 0) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A device descriptor fails with
    // ENOTSOCK and is written with write instead. Partial writes loop: 10000 bytes sent as 4096
    // leave 5904.
    ssize_t w = send(Fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = write(Fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *pWhy = w < 0 ? PrinterIoFailure(errno) : "nothing written";
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool PrinterCopy(int In, long long Offset, long long Size, int Out, std::string* pWhy) {
  off_t Off = static_cast<off_t>(Offset);
  // 2 copy_file_range, 1 sendfile, 0 neither: each output takes the first
  // way it serves.
  int InKernel = 2;
  while (Size > 0 && InKernel > 0) {
    // Each kernel call asks for at most 1 GiB, so 3 GiB takes at least three calls.
    size_t Want = static_cast<size_t>(std::min(Size, KernelBlock));
    ssize_t n = InKernel == 2 ? copy_file_range(In, &Off, Out, nullptr, Want, 0) : sendfile(Out, In, &Off, Want);
    if (n < 0 && errno == EINTR) continue;
    // These errors mean the current kernel method cannot serve this pair of descriptors. The code
    // falls back from copy_file_range to sendfile, then to the buffer loop, keeping the bytes
    // already copied.
    if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EXDEV || errno == EOPNOTSUPP || errno == EBADF ||
                  errno == ESPIPE)) {
      InKernel--;
      continue;
    }
    if (n <= 0) {
      *pWhy = n < 0 ? PrinterIoFailure(errno) : PrinterFileEnded;
      return false;
    }
    Size -= n;
  }
  // The buffer loop resumes where the kernel left Off.
  Offset = static_cast<long long>(Off);
  if (Size == 0) return true;
  std::vector<char> Buf(CopyBuffer);
  while (Size > 0) {
    size_t Want = static_cast<size_t>(std::min<long long>(Size, static_cast<long long>(Buf.size())));
    // pread reads at an explicit offset, so In's file position is never moved; each pass reads up
    // to 256 KiB.
    ssize_t r = pread(In, Buf.data(), Want, Offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *pWhy = r < 0 ? strerror(errno) : PrinterFileEnded;
      return false;
    }
    if (!PrinterWriteAll(Out, Buf.data(), static_cast<size_t>(r), pWhy)) return false;
    Offset += r;
    Size -= r;
  }
  return true;
}

bool AwaitPrinterEnd(int Fd, std::string* pWhy) {
  char Buf[4096];
  for (;;) {
    // Each recv waits at most PrinterIoTimeout seconds. Data is dropped, and only the printer's
    // close (0) counts as success.
    ssize_t n = recv(Fd, Buf, sizeof Buf, 0);
    if (n == 0) return true;
    if (n > 0 || errno == EINTR) continue;
    *pWhy = errno == EAGAIN || errno == EWOULDBLOCK
                ? "the printer did not finish the job within " + std::to_string(PrinterIoTimeout) + " seconds"
                : std::string(strerror(errno));
    return false;
  }
}

bool FinishRawJob(int Fd, std::string* pWhy) {
  // Half-closing sends our end of stream, yet still lets us read until the printer closes.
  if (shutdown(Fd, SHUT_WR) != 0) {
    *pWhy = strerror(errno);
    return false;
  }
  return AwaitPrinterEnd(Fd, pWhy);
}

int OpenPrinterDevice(const std::string& Path, std::string* pWhy, bool* pRetry) {
  *pRetry = false;
  if (Path.empty() || Path[0] != '/') {
    *pWhy = "a device must be named by its full path";
    return -1;
  }
  // O_NOFOLLOW refuses a link as the last component, and without O_CREAT a missing path fails.
  UniqueFd Out(open(Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat St;
  if (Out.Get() < 0 || fstat(Out.Get(), &St) != 0) {
    *pWhy = strerror(errno);
    *pRetry = errno == EBUSY || errno == EAGAIN;
    return -1;
  }
  if (S_ISREG(St.st_mode)) {
    // A plain file grows by whole jobs, one at a time; written at its end
    // by position, so that the kernel copies the documents into it. The
    // lock is a write lock on the open file: only those who may write the
    // file can hold it (a reader could hold a flock for ever).
    struct flock Lock {};
    // With l_start and l_len left zero, the lock covers the whole file. SETLKW waits for another
    // job to close it, and EINTR is retried.
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    while (fcntl(Out.Get(), F_OFD_SETLKW, &Lock) != 0)
      if (errno != EINTR) break;
    // A position instead of O_APPEND is used here because copy_file_range refuses an O_APPEND
    // output.
    if (lseek(Out.Get(), 0, SEEK_END) < 0) {
      *pWhy = strerror(errno);
      return -1;
    }
  } else {
    fcntl(Out.Get(), F_SETFL, fcntl(Out.Get(), F_GETFL) | O_APPEND);
  }
  return Out.Release();
}

bool FinishDeviceJob(int Fd, std::string* pWhy) {
  // Devices that cannot be synced report EINVAL or EROFS, and this counts as success.
  if (fsync(Fd) != 0 && errno != EINVAL && errno != EROFS) {
    *pWhy = strerror(errno);
    return false;
  }
  return true;
}

void DropPrinterLink() {
  int Fd = PrinterSocket;
  if (Fd < 0) return;
  PrinterSocket = -1;
  // Linger with a zero time makes close reset the connection and discard unsent data.
  // PrinterSocket is cleared first, so a second call does nothing.
  struct linger Reset = {1, 0};
  setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
  close(Fd);
}
