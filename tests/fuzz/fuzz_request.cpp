// Fuzz target: one received request record of any command, and the bytes the client streams
// after it (an upload, a batch, an acknowledgement), through a socket pair into the service's
// handling of that command. Input: the 584-byte record (zero-padded when shorter), then the
// stream.
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::setUpHotel();
  fuzzing::refreshEvery(200);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() < static_cast<size_t>(kRecordSize)) bytes.resize(kRecordSize, '\0');
  // The audit (sub-command 500) reads nothing from the record and takes most of a second:
  // leaving it out keeps the executions per second up for the commands that parse input.
  RequestRecord record;
  memcpy(&record, bytes.data(), sizeof record);
  if ((record.command == kCmdDatabase || record.command == kCmdDatabase2) &&
      record.subCommand == 500)
    return 0;
  fuzzing::exchange(bytes.data(), bytes.size());
  return 0;
}
