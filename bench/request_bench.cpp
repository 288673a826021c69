// Requests per second of one 401 round trip (connect, send the record, receive the reply,
// close) over loopback: against the service's own listener loop, run in this process, and
// against a minimal accept-receive-send-close loop, the ceiling of one connection per
// request on this machine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/net.h"
#include "platform/service_control.h"
#include "service/listener.h"
#include "service/process_values.h"
#include "service/request_record.h"
#include "service/transport.h"

namespace {

// Listens on some free port in the dynamic range; returns the socket and the port.
platform::Socket listenSomewhere(uint16_t* port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    *port = static_cast<uint16_t>(20000 + (rand() % 30000));
    platform::Socket socket = platform::listenTcp(*port, 5);
    if (socket != platform::kInvalidSocket) return socket;
  }
  return platform::kInvalidSocket;
}

bool roundTrip(uint16_t port) {
  platform::Socket socket = platform::connectTcp("127.0.0.1", port);
  if (socket == platform::kInvalidSocket) return false;
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdGetClock;
  bool ok = platform::sendSome(socket, &record, kRecordSize) == kRecordSize;
  int got = 0;
  while (ok && got < kRecordSize) {
    int done =
        platform::receiveSome(socket, reinterpret_cast<char*>(&record) + got, kRecordSize - got);
    if (done <= 0) break;
    got += done;
  }
  platform::closeSocket(socket);
  return got == kRecordSize && record.status == 0;
}

void runRoundTrips(benchmark::State& state, uint16_t port) {
  for (auto _ : state) {
    if (!roundTrip(port)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ServiceListener401(benchmark::State& state) {
  char folder[] = "/tmp/request-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return state.SkipWithError("no temp folder");
  strcpy(logDirectory, folder);  // a failed send would log here, not in the working folder
  ListenerSettings settings;
  settings.idleWaitMs = 50;
  setListenerSettings(settings);
  uint16_t port = 0;
  platform::Socket listener = listenSomewhere(&port);
  if (listener == platform::kInvalidSocket) {
    std::filesystem::remove_all(folder);
    return state.SkipWithError("no port");
  }
  setCurrentServiceState(platform::kServiceRunning);
  std::thread loop(listenerLoop, listener);
  runRoundTrips(state, port);
  setCurrentServiceState(platform::kServiceStopped);
  loop.join();
  platform::closeSocket(listener);
  logDirectory[0] = '\0';
  std::filesystem::remove_all(folder);
  if (openConnectionCount() != 0) state.SkipWithError("connections left open");
}

// The ceiling: accept, one receive, send, close, nothing else.
void BM_MinimalLoop401(benchmark::State& state) {
  uint16_t port = 0;
  platform::Socket listener = listenSomewhere(&port);
  if (listener == platform::kInvalidSocket) return state.SkipWithError("no port");
  std::atomic<bool> running{true};
  std::thread loop([&] {
    RequestRecord record;
    while (running) {
      if (platform::waitReadable(listener, 50) != 1) continue;
      platform::Socket socket = platform::acceptConnection(listener);
      if (socket == platform::kInvalidSocket) continue;
      if (platform::receiveSome(socket, &record, kRecordSize) == kRecordSize) {
        record.status = 0;
        platform::sendSome(socket, &record, kRecordSize);
      }
      platform::closeSocket(socket);
    }
  });
  runRoundTrips(state, port);
  running = false;
  loop.join();
  platform::closeSocket(listener);
}

BENCHMARK(BM_ServiceListener401)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MinimalLoop401)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
