// The service host: signals become control codes on the main thread while the service main
// routine runs; status reports reach the notify socket.
#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/clock.h"

using namespace platform;

namespace {

// State shared between serviceMain's thread and the dispatcher's handler. g_controls is read only
// after runServiceDispatcher has returned.
std::atomic<int> g_controlCount{0};
std::vector<uint32_t> g_controls;  // written on the dispatcher's thread only
std::atomic<bool> g_stop{false};

// The count is raised last, so a waiter that sees it go up finds the control already pushed.
// kControlStop also ends serviceMain's final wait.
void recordControl(uint32_t control) {
  g_controls.push_back(control);
  if (control == kControlStop) g_stop.store(true);
  g_controlCount.fetch_add(1);
}

void waitForControls(int count) {
  for (int i = 0; i < 500 && g_controlCount.load() < count; ++i) sleepMs(10);
}

void serviceMain() {
  registerControlHandler("SocketServer", recordControl);
  kill(getpid(), SIGHUP);
  waitForControls(1);
  kill(getpid(), SIGPWR);
  waitForControls(2);
  kill(getpid(), SIGTERM);
  for (int i = 0; i < 500 && !g_stop.load(); ++i) sleepMs(10);
}

}  // namespace

TEST(ServiceControl, SignalsBecomeControlsUntilTheServiceReturns) {
  g_controls.clear();
  g_controlCount.store(0);
  g_stop.store(false);
  EXPECT_EQ(runServiceDispatcher("SocketServer", serviceMain), 0);
  EXPECT_EQ(g_controls,
            (std::vector<uint32_t>{kControlInterrogate, kControlShutdown, kControlStop}));
  // With no main routine the dispatcher returns -1.
  EXPECT_EQ(runServiceDispatcher("SocketServer", nullptr), -1);
}

// A leading '@' in the name stands for an abstract socket. sun_path[0] stays zero from the {}
// initialisation, and only the bytes after '@' are copied. For "@platform-notify-123" that is 19
// bytes, and the length is the path offset plus 20, counting the zero byte.
TEST(ServiceControl, StatusReportsReachTheNotifySocket) {
  int s = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  std::string name = "@platform-notify-" + std::to_string(getpid());
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path + 1, name.c_str() + 1, name.size() - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
            0);
  setenv("NOTIFY_SOCKET", name.c_str(), 1);
  struct {
    uint32_t state;
    const char* expected;
  } cases[] = {{kServiceRunning, "READY=1\nSTATUS="},
               {kServiceStopped, "STOPPING=1\nSTATUS="},
               {kServiceStartPending, "STATUS="}};
  for (const auto& c : cases) {
    ServiceStatus status{};
    status.currentState = c.state;
    EXPECT_TRUE(reportServiceStatus(&status));
    char buffer[256];
    // MSG_DONTWAIT makes a missing message fail the test instead of blocking, so each report must
    // be sent before reportServiceStatus returns.
    ssize_t n = recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, n).rfind(c.expected, 0), 0u) << std::string(buffer, n);
  }
  unsetenv("NOTIFY_SOCKET");
  ServiceStatus status{};
  status.currentState = kServiceRunning;
  // Without NOTIFY_SOCKET there is nowhere to send, yet the report still returns true.
  EXPECT_TRUE(reportServiceStatus(&status));  // nothing to tell
  close(s);
}
