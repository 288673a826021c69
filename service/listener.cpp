// The service main routine, the listener loop and its dispatch, the control handler and the
// status block. The listener owns its record buffer; a worker gets a heap copy.
#include "service/listener.h"

#include <atomic>
#include <cstring>

#include "files/host_commands.h"
#include "files/transfer.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/service_control.h"
#include "platform/thread.h"
#include "service/db_worker.h"
#include "service/log.h"
#include "service/process_values.h"
#include "service/transport.h"

namespace {

const char kServiceName[] = "SocketServer";
const char kCompanion[] = "Vort.EXE";
const int kBacklog = 5;

ListenerSettings settings;
std::atomic<uint32_t> currentState{platform::kServiceStartPending};
std::atomic<bool> startFailed{false};

bool reportStatus() {
  platform::ServiceStatus status = {};
  status.serviceType = 16;  // own process
  status.currentState = currentState;
  status.controlsAccepted = 5;  // stop and shutdown
  return platform::reportServiceStatus(&status);
}

void startCompanion(const char* arguments) {
  platform::startProgram(kCompanion, arguments, dataDirectory);
}

void replyAndClose(uint32_t connection, const RequestRecord* record) {
  sendReply(connection, record);
  closeConnection(connection);
}

void databaseWorkerEntry(void* record) { databaseWorker(static_cast<RequestRecord*>(record)); }

// Starts entry on a heap copy of the record, which the worker then owns. When no thread can
// be started the record goes back as received and the connection is closed: nullptr.
platform::ThreadHandle* startWorker(platform::ThreadEntry entry, uint32_t connection,
                                    RequestRecord& record) {
  RequestRecord* copy = new RequestRecord(record);
  platform::ThreadHandle* worker = platform::threadStart(entry, copy);
  if (worker == nullptr) {
    delete copy;
    replyAndClose(connection, &record);
  }
  return worker;
}

// 110 and 120: the worker answers, unless it is still running when the wait runs out; then
// the listener takes the connection back and answers -16 itself.
void serveDatabase(uint32_t connection, RequestRecord& record) {
  platform::ThreadHandle* worker = startWorker(databaseWorkerEntry, connection, record);
  if (worker == nullptr) return;
  bool ended = platform::threadWait(worker, settings.workerWaitMs);
  platform::threadRelease(worker);
  if (ended) return;
  uint32_t mine = revokeConnection(connection);
  if (mine == 0) return;  // the worker answered and closed just after the wait ran out
  record.status = kStatusTimeout;
  sendReply(mine, &record);
  startCompanion("1");
  closeConnection(mine);
}

// 131 and 201: the download or upload worker answers; the listener does not wait.
void serveTransfer(uint32_t connection, RequestRecord& record) {
  platform::ThreadHandle* worker = startWorker(
      record.command == kCmdDownload ? downloadWorker : uploadWorker, connection, record);
  platform::threadRelease(worker);
}

void serveInListener(uint32_t connection, RequestRecord& record) {
  platform::SystemTime now;
  switch (record.command) {
    case kCmdGetClock:
      platform::getLocalTime(&now);
      memcpy(record.text, &now, sizeof now);
      record.status = kStatusDone;
      break;
    case kCmdSetClock:
      memcpy(&now, record.text, sizeof now);
      platform::setLocalTime(&now);
      platform::getLocalTime(&now);
      memcpy(record.text, &now, sizeof now);
      record.status = kStatusDone;
      break;
    case kCmdBusinessDate:
      getBusinessDate(record.text);
      record.status = kStatusDateAnswered;
      break;
    case kCmdHost:
      serveHostCommand(&record);
      break;
    default:  // unknown commands go back as received
      break;
  }
  replyAndClose(connection, &record);
}

void serveOneConnection(platform::Socket listener) {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  platform::Socket socket = platform::acceptConnection(listener);
  if (socket == platform::kInvalidSocket) return;
  uint32_t connection = openConnection(socket);
  if (!receiveRequest(connection, &record)) {
    closeConnection(connection);
    return;
  }
  record.connection = connection;
  switch (record.command) {
    case kCmdDatabase:
    case kCmdDatabase2:
      serveDatabase(connection, record);
      break;
    case kCmdDownload:
    case kCmdUpload:
      serveTransfer(connection, record);
      break;
    default:
      serveInListener(connection, record);
      break;
  }
}

// The nightly start of the companion: once or twice between 03:00:00 and 03:00:14.
void checkNightlyStart() {
  platform::SystemTime now;
  platform::getLocalTime(&now);
  if (now.hour == 3 && now.minute == 0 && now.second < 15) startCompanion("9");
}

}  // namespace

void setListenerSettings(const ListenerSettings& value) { settings = value; }
const ListenerSettings& listenerSettings() { return settings; }
bool listenerStartFailed() { return startFailed; }
uint32_t currentServiceState() { return currentState; }
void setCurrentServiceState(uint32_t state) { currentState = state; }

void listenerLoop(platform::Socket listener) {
  while (currentState == platform::kServiceRunning) {
    int ready = platform::waitReadable(listener, settings.idleWaitMs);
    if (ready == 1)
      serveOneConnection(listener);
    else if (ready == 0)
      checkNightlyStart();
    else
      platform::sleepMs(100);  // interrupted or failing wait: do not spin
  }
}

void serviceMain() {
  if (!platform::registerControlHandler(kServiceName, serviceControlHandler)) return;
  platform::Socket listener = platform::listenTcp(settings.port, kBacklog);
  if (listener == platform::kInvalidSocket) {
    startFailed = true;
    return;
  }
  uint32_t pending = platform::kServiceStartPending;
  if (!currentState.compare_exchange_strong(pending, platform::kServiceRunning))
    return;  // stopped before it ever ran
  reportStatus();
  writeLogLine(kServiceLog, "数据库服务正常启动");
  listenerLoop(listener);
}

void serviceControlHandler(uint32_t control) {
  if (control == platform::kControlStop || control == platform::kControlShutdown) {
    currentState = platform::kServiceStopped;
    if (reportStatus()) writeLogLine(kServiceLog, "数据库服务停止");
    return;
  }
  reportStatus();
}
