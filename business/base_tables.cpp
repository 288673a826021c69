/*
 * Checks that the client's name matches the hotel name (names under 8 bytes pass), refreshes the
 * hotel name and business date from SYSTEM and HZKU, and exports SYSDM. It then sends a status-5
 * reply carrying the local time and hotel name, followed by five files in a fixed order.
 */
#include "business/base_tables.h"

#include <cstring>

#include "data/db_export.h"
#include "data/dbf_table.h"
#include "files/transfer.h"
#include "platform/clock.h"
#include "service/process_values.h"
#include "service/transport.h"

namespace {

struct PackageFile {
  const char* local;
  const char* sentAs;
};

// Files 2 to 5; file 1 is the export of SYSDM.
const PackageFile kPackage[] = {
    {"PAPESIZE.DBF", "PAPERSIZ.DBF"},
    {"JFFDB.DBF", "VIPFD.DBF"},
    {"SYSTEM.DBF", "IDKU.DBF"},
    {"SPDICT.DBF", "XFXMDICT.DBF"},
};

// Where the hotel name goes in text, past the local time copied to its start.
const size_t kHotelNameOffset = 200;

// Refreshes the hotel name (cut at its first blank) and the business date from the tables.
void refreshValues(DbfTable* system, DbfTable* summaries) {
  char value[256];
  if (system->readField(value, "HOTEL", 1)) {
    char* blank = strchr(value, ' ');
    if (blank != nullptr) *blank = '\0';
    setHotelName(value);
  }
  // DATER comes from the last record, since recordCount serves as the 1-based record number; an
  // empty table leaves the date as it was.
  if (summaries->recordCount > 0 && summaries->readField(value, "DATER", summaries->recordCount)) {
    setBusinessDate(value);
  }
}

}  // namespace

void sendBaseTables(RequestRecord* rec) {
  // One byte longer than text, so the copy stays NUL-terminated even when text is full.
  char clientName[sizeof rec->text + 1];
  copyBounded(clientName, sizeof clientName, rec->text, sizeof rec->text);
  char hotel[32];
  getHotelName(hotel);
  if (strlen(clientName) >= 8 && strcmp(clientName, hotel) != 0) {
    rec->status = -6;
    return;
  }
  DbfTable system;
  DbfTable summaries;
  char systemName[] = "SYSTEM";
  char summaryName[] = "HZKU";
  if (!system.open(systemName, 1, 0, "") || !summaries.open(summaryName, 1, 0, "")) {
    rec->status = -18;
    return;
  }
  refreshValues(&system, &summaries);

  strcpy(rec->text, "SELECT * FROM SYSDM WHERE !EMPT(NAME)");
  if (dbExportToDbf(rec) != 0) return;
  char exported[sizeof rec->text + 1];
  // The export leaves its file name in text, so it is saved before text is overwritten by the time
  // and hotel name.
  copyBounded(exported, sizeof exported, rec->text, sizeof rec->text);
  platform::SystemTime now;
  platform::getLocalTime(&now);
  memcpy(rec->text, &now, sizeof now);
  getHotelName(hotel);
  memcpy(rec->text + kHotelNameOffset, hotel, strlen(hotel) + 1);
  rec->status = 5;
  if (!sendReply(rec->connection, rec)) return;

  if (sendFileAfterReply(rec->connection, exported, "NAME.DBF") != 0) return;
  for (size_t i = 0; i < sizeof kPackage / sizeof kPackage[0]; ++i) {
    int result = sendFileAfterReply(rec->connection, kPackage[i].local, kPackage[i].sentAs);
    // Only the last file's result becomes the status; an earlier failure returns with status still
    // 5.
    if (i + 1 == sizeof kPackage / sizeof kPackage[0]) {
      rec->status = static_cast<int16_t>(result);
    } else if (result != 0) {
      return;
    }
  }
}
