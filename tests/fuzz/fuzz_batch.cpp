// Fuzz target: the lines of an SQL batch (database sub-command 417) as the client uploads
// them after the go-ahead, through a socket pair and the whole request path. Input: the text
// of the batch; the request announces exactly its length.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::setUpHotel();
  fuzzing::refreshEvery(100);
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = 417;
  record.byteCount = static_cast<int32_t>(size);
  std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  bytes.append(reinterpret_cast<const char*>(data), size);
  fuzzing::exchange(bytes.data(), bytes.size());
  return 0;
}
