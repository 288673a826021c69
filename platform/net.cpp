// TCP sockets over POSIX. SIGPIPE is ignored once for the process and every send passes
// MSG_NOSIGNAL, so a closed peer is an error return, never a signal.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

// Kept per thread, so a failure on one thread never overwrites the error another thread is about
// to read through lastSocketError().
thread_local int t_lastError = 0;

// call_once sets SIG_IGN for SIGPIPE only on the first call, from listenTcp or connectTcp, however
// many threads race to it.
void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Records errno for lastSocketError() and passes the result through.
int failed() {
  t_lastError = errno;
  return -1;
}

}  // namespace

Socket listenTcp(uint16_t port, int backlog) {
  ignoreSigpipeOnce();
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return failed();
  int on = 1;
  // Lets a restarted service bind the port while old connections still linger; its result is not
  // checked.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, backlog) != 0) {
    // Records the bind or listen errno before close() can change errno.
    failed();
    close(s);
    return kInvalidSocket;
  }
  return s;
}

Socket connectTcp(const char* host, uint16_t port) {
  ignoreSigpipeOnce();
  if (!host) return kInvalidSocket;
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  char service[8];
  // A port is at most 65535, five digits, so it always fits in eight bytes.
  snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0) {
    // getaddrinfo reports its own codes rather than errno, so every resolution failure is recorded
    // as EHOSTUNREACH.
    t_lastError = EHOSTUNREACH;
    return kInvalidSocket;
  }
  Socket result = kInvalidSocket;
  // Tries each resolved address in order until one connects; if all fail, the last attempt's errno
  // is the one kept.
  for (struct addrinfo* a = list; a && result == kInvalidSocket; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      failed();
      continue;
    }
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      result = s;
    } else {
      failed();
      close(s);
    }
  }
  freeaddrinfo(list);
  return result;
}

int waitReadable(Socket socket, int timeoutMs) {
  struct pollfd p {};
  p.fd = socket;
  p.events = POLLIN;
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    // An interrupted poll restarts with the full timeout, so the total wait can exceed timeoutMs.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed();
    if (n > 0 && (p.revents & POLLNVAL)) {
      t_lastError = EBADF;
      return -1;
    }
    // POLLHUP or POLLERR alone also count as readable, so the caller's next receive sees the close
    // or the error.
    return n > 0 ? 1 : 0;
  }
}

Socket acceptConnection(Socket listener) {
  for (;;) {
    int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    if (errno != EINTR) return failed();
  }
}

int receiveSome(Socket socket, void* buffer, int size) {
  for (;;) {
    // A negative size is passed as 0, not converted to a huge size_t.
    ssize_t n = recv(socket, buffer, size > 0 ? static_cast<size_t>(size) : 0, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return failed();
  }
}

int sendSome(Socket socket, const void* buffer, int size) {
  for (;;) {
    ssize_t n = send(socket, buffer, size > 0 ? static_cast<size_t>(size) : 0, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return failed();
  }
}

bool setSendTimeout(Socket socket, int timeoutMs) {
  struct timeval limit {};
  // For example, 2500 ms becomes 2 s and 500000 µs.
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  return setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

void shutdownSocket(Socket socket) {
  if (socket != kInvalidSocket) shutdown(socket, SHUT_RDWR);
}

void closeSocket(Socket socket) {
  if (socket != kInvalidSocket) close(socket);
}

int lastSocketError() { return t_lastError; }

}  // namespace platform
