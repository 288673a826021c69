// Fuzz target: the SQL text of a query (database sub-command 101) through the ODBC layer and
// the SQL engine against the demo hotel's tables. Input: the statement text.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::setUpHotel();
  fuzzing::refreshEvery(500);
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = 101;
  memcpy(record.text, data, size < sizeof record.text ? size : sizeof record.text);
  if (dbConnect() != 1) return 0;
  dbQueryFirstRow(&record);
  dbDisconnect();
  return 0;
}
