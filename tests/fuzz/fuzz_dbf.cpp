// Fuzz target: a table file's header and records, as the service's table reader opens and
// reads them (every record, every field, the INSERT built from a record, an append) and as
// the SQL engine scans them. Input: the whole file.
#include <vector>

#include "data/dbf_table.h"
#include "sql/engine.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void readThroughTable() {
  DbfTable table;
  char name[] = "FUZZ.DBF";
  if (!table.open(name, 1, 1, "")) return;
  size_t fieldCount = table.fieldCount;
  std::vector<char> record(static_cast<size_t>(table.recordLength) + fieldCount + 2);
  std::vector<char> insert(8192);
  uint32_t last = table.recordCount < 50 ? table.recordCount : 50;
  for (uint32_t n = 1; n <= last + 1; ++n) {
    table.readRecordText(record.data(), n);
    if (!table.readRecord(record.data(), n)) continue;
    table.buildInsert(insert.data(), insert.size(), record.data(), "FUZZ");
    for (size_t f = 0; f < fieldCount && f < 64; ++f) {
      char fieldName[12] = {0};
      memcpy(fieldName, table.fields[f].name, 11);
      std::vector<char> value(static_cast<size_t>(table.recordLength) + 2);
      table.readField(value.data(), fieldName, n);
    }
  }
  if (table.recordLength > 1 && table.recordLength < 4096) {
    std::string fields(static_cast<size_t>(table.recordLength - 1), 'x');
    table.appendRecord(fields.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* folder = fuzzing::setUpHotel();
  std::string path = std::string(folder) + "/FUZZ.DBF";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  sql::ResultSet result;
  long long rows = 0;
  sql::SqlError error;
  sql::executeStatement(folder, "SELECT * FROM FUZZ", &result, &rows, &error);
  readThroughTable();
  return 0;
}
