// Fuzz target: the call record of the phone billing (database sub-command 120) through a
// socket pair and the whole request path: pricing, the guest's bill, the call log. Input: the
// 83-byte call record (zero-padded), then any further bytes of the text field.
#include "business/phone_billing.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::setUpHotel();
  fuzzing::refreshEvery(200);
  RequestRecord record;
  memset(&record, 0, sizeof record);
  record.command = kCmdDatabase;
  record.subCommand = 120;
  memcpy(record.text, data, size < sizeof record.text ? size : sizeof record.text);
  fuzzing::exchange(&record, sizeof record);
  return 0;
}
