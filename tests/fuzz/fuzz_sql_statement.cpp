// Fuzz target: the SQL text of a statement (database sub-commands 106/107: INSERT, UPDATE,
// DELETE, anything else the dialect runs) through the ODBC layer and the SQL engine against
// the demo hotel's tables, refreshed now and then. Input: the statement text.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::setUpHotel();
  fuzzing::refreshEvery(100);
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = 106;
  memcpy(record.text, data, size < sizeof record.text ? size : sizeof record.text);
  if (dbConnect() != 1) return 0;
  dbExecute(&record);
  dbDisconnect();
  return 0;
}
