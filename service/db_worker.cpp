// The workers started by the listener. The database work itself is served by
// serveDatabaseRequest (service/db_dispatch.h); the worker owns the record and the connection
// around it.
#include "service/db_worker.h"

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "service/db_dispatch.h"
#include "service/transport.h"

std::mutex odbcMutex;

namespace {

std::atomic<int> testWorkerDelayMs{0};

}  // namespace

void setTestOnlyWorkerDelayMs(int milliseconds) { testWorkerDelayMs = milliseconds; }

int databaseWorker(RequestRecord* record) {
  uint32_t connection = record->connection;
  int delay = testWorkerDelayMs;
  if (delay > 0) platform::sleepMs(delay);
  if (serveDatabaseRequest(record)) return 0;  // a download worker owns record and connection
  std::unique_ptr<RequestRecord> owned(record);
  sendReply(connection, owned.get());
  closeConnection(connection);
  return 0;
}
