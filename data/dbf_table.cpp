// DbfTable: see data/dbf_table.h. Work in progress: every operation fails for now.
#include "data/dbf_table.h"

#include <cstring>

DbfTable::DbfTable()
    : path{}, file(platform::kInvalidFile), fields(nullptr), recordCount(0), recordLength(0),
      headerLength(0), fieldCount(0), lastFieldWidth(0), lastFieldOffset(0), transferred(0) {
  std::memset(header, 0, sizeof header);
}
DbfTable::~DbfTable() {}
int DbfTable::open(char*, int, int, const char*) { return 0; }
bool DbfTable::findField(const char*, int*, int*) { return false; }
int DbfTable::readField(char*, const char*, uint32_t) { return 0; }
int DbfTable::writeField(const char*, const char*, uint32_t) { return 0; }
int DbfTable::readRecord(char*, uint32_t) { return 0; }
int DbfTable::readRecordText(char*, uint32_t) { return 0; }
int DbfTable::appendRecord(const char*) { return 0; }
int DbfTable::markDeleted(uint32_t) { return 0; }
int DbfTable::buildInsert(char* out, size_t capacity, const char*, const char*) {
  if (capacity > 0) out[0] = 0;
  return -1;
}
