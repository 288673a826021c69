// The service host: stands in for the service control manager. The main thread runs the
// dispatcher, which starts the service main routine on its own thread and turns signals into
// control codes for the handler that routine registered: SIGTERM and SIGINT stop (1), SIGPWR
// shutdown (5), SIGHUP interrogate (4). Status reports go to systemd (NOTIFY_SOCKET) when set.
#pragma once

#include <cstdint>

namespace platform {

enum : uint32_t { kServiceStopped = 1, kServiceStartPending = 2, kServiceRunning = 4 };
enum : uint32_t { kControlStop = 1, kControlInterrogate = 4, kControlShutdown = 5 };

struct ServiceStatus {
  uint32_t serviceType;
  uint32_t currentState;
  uint32_t controlsAccepted;
  uint32_t win32ExitCode;
  uint32_t serviceSpecificExitCode;
  uint32_t checkPoint;
  uint32_t waitHint;
};

typedef void (*ServiceMain)();
typedef void (*ControlHandler)(uint32_t control);

// Runs serviceMain on a new thread and serves controls until it returns. Returns 0, or -1
// when the thread could not be started.
int runServiceDispatcher(const char* serviceName, ServiceMain serviceMain);
// Registers the control handler of the running service. false on failure.
bool registerControlHandler(const char* serviceName, ControlHandler handler);
// Reports the status (READY=1 when running, STOPPING=1 when stopped, with a STATUS= text).
bool reportServiceStatus(const ServiceStatus* status);

}  // namespace platform
