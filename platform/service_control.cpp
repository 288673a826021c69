// The service host: the main thread turns signals into control codes for the service's
// handler while the service main routine runs on its own thread; status reports go to
// systemd's notify socket. The handler pointer is an atomic set by the service thread and
// called on the main thread.
#include "platform/service_control.h"

#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

std::atomic<ControlHandler> g_handler{nullptr};
std::atomic<bool> g_serviceEnded{false};

void* runServiceMain(void* raw) {
  reinterpret_cast<ServiceMain>(raw)();
  g_serviceEnded.store(true);
  return nullptr;
}

uint32_t controlFor(int signal) {
  switch (signal) {
    case SIGTERM:
    case SIGINT:
      return kControlStop;
    case SIGPWR:
      return kControlShutdown;
    default:
      return kControlInterrogate;
  }
}

std::string statusText(const ServiceStatus& s) {
  char text[96];
  switch (s.currentState) {
    case kServiceRunning:
      snprintf(text, sizeof text, "Running");
      break;
    case kServiceStopped:
      snprintf(text, sizeof text, "Stopped (exit code %d)", static_cast<int>(s.win32ExitCode));
      break;
    case kServiceStartPending:
      snprintf(text, sizeof text, "Starting (check point %u)", s.checkPoint);
      break;
    default:
      snprintf(text, sizeof text, "State %u", s.currentState);
      break;
  }
  return text;
}

}  // namespace

int runServiceDispatcher(const char* serviceName, ServiceMain serviceMain) {
  (void)serviceName;
  if (!serviceMain) return -1;
  sigset_t controls, previous;
  sigemptyset(&controls);
  for (int sig : {SIGTERM, SIGINT, SIGPWR, SIGHUP}) sigaddset(&controls, sig);
  pthread_sigmask(SIG_BLOCK, &controls, &previous);  // the service thread inherits this

  g_serviceEnded.store(false);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, runServiceMain, reinterpret_cast<void*>(serviceMain)) != 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return -1;
  }
  struct timespec tick = {0, 200 * 1000000L};
  while (!g_serviceEnded.load()) {
    int sig = sigtimedwait(&controls, nullptr, &tick);
    if (sig <= 0) continue;
    ControlHandler handler = g_handler.load();
    if (handler) handler(controlFor(sig));
  }
  pthread_join(thread, nullptr);
  g_handler.store(nullptr);
  // Signals that came after the service ended are dropped before the mask is restored.
  struct timespec none = {0, 0};
  while (sigtimedwait(&controls, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

bool registerControlHandler(const char* serviceName, ControlHandler handler) {
  (void)serviceName;
  if (!handler) return false;
  g_handler.store(handler);
  return true;
}

bool reportServiceStatus(const ServiceStatus* status) {
  if (!status) return false;
  const char* socketName = getenv("NOTIFY_SOCKET");
  if (!socketName || !*socketName) return true;
  std::string message;
  if (status->currentState == kServiceRunning) message = "READY=1\n";
  if (status->currentState == kServiceStopped) message = "STOPPING=1\n";
  message += "STATUS=" + statusText(*status) + "\n";

  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  size_t length = strlen(socketName);
  if (length >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, socketName, length);
  if (socketName[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
  socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + length);
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ssize_t sent = sendto(s, message.data(), message.size(), MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&address), size);
  close(s);
  return sent == static_cast<ssize_t>(message.size());
}

}  // namespace platform
