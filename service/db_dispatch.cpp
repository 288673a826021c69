#include "service/db_dispatch.h"

#include <mutex>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "data/table_archive.h"
#include "business/base_tables.h"
#include "business/consistency_audit.h"
#include "business/daily_summary.h"
#include "business/guest_export.h"
#include "business/phone_billing.h"
#include "business/sql_batch.h"
#include "files/transfer.h"
#include "platform/thread.h"
#include "service/db_worker.h"
#include "service/transport.h"



namespace {

// After an operation that produced a file: when its result says so, the first reply, then
// the file under the client's name; the final reply carries the file send's result.
void replyWithFile(RequestRecord* rec, int result, bool sendIt, const char* fileName) {
  rec->status = static_cast<int16_t>(result);
  if (!sendIt) return;
  char name[kAuxNameSpan + 1];
  copyBounded(name, sizeof name, longAuxName(rec), kAuxNameSpan);
  if (!sendReply(rec->connection, rec)) return;
  rec->status = static_cast<int16_t>(sendFileAfterReply(rec->connection, fileName, name));
}

void replyWithTextFile(RequestRecord* rec, int result, bool sendIt) {
  char fileName[sizeof rec->text + 1];
  copyBounded(fileName, sizeof fileName, rec->text, sizeof rec->text);
  replyWithFile(rec, result, sendIt, fileName);
}

// Sub-commands served through a business operation; any other leaves status -1.
void serveOperation(RequestRecord* rec) {
  switch (rec->subCommand) {
    case 120: billPhoneCall(rec); break;
    case 401: sendBaseTables(rec); break;
    case 415: {
      int result = writeGuestExport(rec);
      replyWithTextFile(rec, result, result != 0);
      break;
    }
    case 416: {
      int result = runDailySummary(rec);
      replyWithTextFile(rec, result, result > 0);
      break;
    }
    case 417: runSqlBatch(rec); break;
    case 500: {
      int result = runConsistencyAudit(rec);
      replyWithFile(rec, result, result != 0, "_SJHC.DBF");
      break;
    }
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
