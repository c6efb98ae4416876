// A stand-in printer for the tests: a listener on a free loopback port
// that serves one connection in a thread.
#ifndef TESTS_STAND_IN_PRINTER_H
#define TESTS_STAND_IN_PRINTER_H

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

// A listener on a free loopback port whose one connection Serve handles in
// a thread. Serve may wait for Release before it lets the connection go.
struct StandIn {
  int Listen = -1;
  int Port = 0;
  int Release[2] = {-1, -1};
  std::string Got;  // what Serve read
  int EndError = 0;  // how the stream ended under Take: 0 cleanly, else errno
  std::thread Thread;
  template <class F>
  explicit StandIn(F Serve) {
    Listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof a;
    if (bind(Listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(Listen, 1) != 0 ||
        getsockname(Listen, reinterpret_cast<sockaddr*>(&a), &Len) != 0 || pipe(Release) != 0)
      return;
    Port = ntohs(a.sin_port);
    Thread = std::thread([this, Serve] {
      int c = accept(Listen, nullptr, nullptr);
      if (c >= 0) Serve(this, c);
    });
  }
  ~StandIn() {
    Finish();
    close(Listen);
    if (Release[0] >= 0) close(Release[0]);
  }
  // Lets Serve end and waits for it: Got is complete.
  void Finish() {
    if (Release[1] >= 0) close(Release[1]);
    Release[1] = -1;
    shutdown(Listen, SHUT_RDWR);
    if (Thread.joinable()) Thread.join();
  }
  std::string Printer() const { return "127.0.0.1:" + std::to_string(Port); }
  // Blocks until the test is over.
  void Hold() {
    char c;
    while (read(Release[0], &c, 1) > 0) {
    }
  }
  // Reads up to n bytes (all that come when n < 0) into Got; false at the
  // end of the stream.
  bool Take(int c, long n) {
    char Buf[65536];
    while (n != 0) {
      ssize_t r = recv(c, Buf, n < 0 || n > static_cast<long>(sizeof Buf) ? sizeof Buf : static_cast<size_t>(n), 0);
      if (r <= 0) {
        EndError = r < 0 ? errno : 0;
        return false;
      }
      Got.append(Buf, static_cast<size_t>(r));
      if (n > 0) n -= r;
    }
    return true;
  }
  std::string Line(int c) {
    std::string l;
    char ch;
    while (recv(c, &ch, 1, 0) == 1 && ch != '\n') l += ch;
    return l;
  }
};

// Closes with a reset: what the printer had not read is dropped.
inline void Reset(int c) {
  struct linger l = {1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(c);
}

#endif
