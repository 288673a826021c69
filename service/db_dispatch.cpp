#include "service/db_dispatch.h"

#include <mutex>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "data/table_archive.h"
#include "files/transfer.h"
#include "platform/thread.h"
#include "service/db_worker.h"
#include "service/transport.h"



namespace {

// Sub-commands served through a business operation. Those not built yet leave status -1.
void serveOperation(RequestRecord* rec) {
  switch (rec->subCommand) {
    case 418: archiveTable(rec); break;
    default: break;
  }
}

// Export, then hand the record and its connection to a download worker. true when handed on.
bool exportAndHandOn(RequestRecord* rec) {
  if (dbExportToDbf(rec) != 0) return false;
  platform::ThreadHandle* worker = platform::threadStart(downloadWorker, rec);
  if (worker == nullptr) return false;
  platform::threadRelease(worker);
  return true;
}

}  // namespace

bool serveDatabaseRequest(RequestRecord* rec) {
  std::lock_guard<std::mutex> hold(odbcMutex);
  rec->status = kStatusDbFailed;
  if (!dbConnect()) return false;
  bool handedOn = false;
  switch (rec->subCommand) {
    case 101: dbQueryFirstRow(rec); break;
    case 103: handedOn = exportAndHandOn(rec); break;
    case 106:
    case 107: dbExecute(rec); break;
    default: serveOperation(rec); break;
  }
  dbDisconnect();
  return handedOn;
}
