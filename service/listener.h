// The service main routine and its listener loop: accepts one connection at a time, receives
// its request record, serves the clock and business-date commands itself, hands database
// requests to a database worker under a time limit and transfers to workers it does not wait
// for, and starts the companion program at night when idle. Also the control handler and the
// service's current state.
//
// Threads: serviceMain and listenerLoop run on the listener thread only; the control handler
// runs on the dispatcher's (main) thread. The current state is one atomic word.
#pragma once

#include <cstdint>

#include "platform/net.h"

struct ListenerSettings {
  uint16_t port = 9010;
  int workerWaitMs = 60000;  // longest wait for a database worker
  int idleWaitMs = 10000;    // wait for a connection before the idle checks
};

// Set by the process entry before the dispatcher starts the service main routine.
void setListenerSettings(const ListenerSettings& settings);
const ListenerSettings& listenerSettings();

// The service main routine: registers the control handler, listens on the port, reports
// running, logs the start and runs the loop until the state is no longer running.
void serviceMain();
// True when the service main routine returned because the port could not be opened.
bool listenerStartFailed();

// Stop (1) and shutdown (5) set the stopped state, report it and log the stop; any other
// control reports the status again.
void serviceControlHandler(uint32_t control);

// The loop of the service main routine on a listening socket, while the state is running
// (benchmarks run it on a socket of their own).
void listenerLoop(platform::Socket listener);

uint32_t currentServiceState();
void setCurrentServiceState(uint32_t state);
