#include "business/guest_export.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "data/db_export.h"
#include "data/dbf_table.h"
#include "platform/file.h"
#include "service/process_values.h"

namespace {

// Writes one line per record of the exported table; false when the table does not open.
// The table is closed (and the temporary export deleted) when this returns.
bool writeLines(char* exported, platform::FileHandle output, RequestRecord* rec) {
  DbfTable rows;
  if (!rows.open(exported, 1, 0, "")) return false;
  // A line is as long as the record and its bars: a buffer of that size, not a fixed 256.
  std::unique_ptr<char[]> line(new char[rows.recordLength + rows.fieldCount + 2]);
  for (uint32_t i = 1; i <= rows.recordCount; ++i) {
    int length = rows.readRecordText(line.get(), i);
    rec->dataLength = static_cast<int16_t>(length);
    platform::fileWrite(output, line.get(), static_cast<uint32_t>(length), nullptr);
    platform::fileWrite(output, "\r\n", 2, nullptr);
  }
  rec->dataLength = static_cast<int16_t>(rec->dataLength + 2);
  return true;
}

}  // namespace

int writeGuestExport(RequestRecord* rec) {
  char outputPath[sizeof logDirectory + 16];
  snprintf(outputPath, sizeof outputPath, "%s\\%s", logDirectory, "_GA.TXT");
  if (dbExportToDbf(rec) < 0) return -1;
  char exported[sizeof rec->text + 1];
  copyBounded(exported, sizeof exported, rec->text, sizeof rec->text);
  if (rec->rowCount == 0) {
    platform::fileDelete(exported);
    return 0;
  }
  platform::FileHandle output =
      platform::fileOpen(outputPath, platform::kAccessWrite, 0, platform::kCreateAlways);
  if (output == platform::kInvalidFile) return -1;
  bool written = writeLines(exported, output, rec);
  platform::fileClose(output);
  if (!written) return -1;
  platform::fileDelete(exported);
  copyBounded(rec->text, sizeof rec->text, outputPath, sizeof outputPath);
  return 1;
}
