// The on-disk layout of Visual FoxPro table files (DBF) and the writers that create them:
// an empty free table (CREATE TABLE, generators) and a streaming appender for generators
// that write many records at once.
//
// A free table: 32-byte header, 32 bytes per field descriptor, the 0x0D terminator and the
// 263-byte backlink area, then the records (deletion byte first), then the 0x1A end byte.
#pragma once

#include <cstdint>

#include "platform/file.h"

#pragma pack(push, 1)
struct DbfHeader {
  uint8_t version;       // 0x30 Visual FoxPro
  uint8_t updated[3];    // YY MM DD of the last update
  uint32_t recordCount;
  uint16_t headerLength;
  uint16_t recordLength;  // deletion byte included
  uint8_t reserved[16];
  uint8_t flags;         // 0x01 structural index, 0x02 memo, 0x04 database container
  uint8_t codePage;      // 0x7A = code page 936
  uint8_t reserved2[2];
};
struct DbfFieldDescriptor {
  char name[11];         // upper case, NUL-padded
  char type;             // C N F D L M I B Y T ...
  uint32_t displacement; // offset of the field in the record; the deletion byte is at 0
  uint8_t width;
  uint8_t decimals;
  uint8_t flags;         // 0x02 nullable, 0x04 binary
  uint8_t reserved[13];
};
#pragma pack(pop)
static_assert(sizeof(DbfHeader) == 32);
static_assert(sizeof(DbfFieldDescriptor) == 32);

const int kDbfBacklinkArea = 264;  // terminator byte and 263-byte backlink area
const int kDbfMinHeaderLength = 32 + kDbfBacklinkArea;
const uint8_t kDbfCodePageGbk = 0x7A;

// One column of a table to create.
struct DbfFieldSpec {
  const char* name;  // at most 10 characters; stored upper-cased
  char type;         // C N F D L I B Y T M
  int width;         // ignored for fixed-width types
  int decimals;
  bool nullable;     // adds the hidden _NullFlags field
};

// Creates a new, empty free table at the service path `path` (it must not exist). Returns 0,
// or -1 when the file exists, cannot be created or the fields are invalid.
int dbfCreateTable(const char* path, const DbfFieldSpec* fields, int fieldCount,
                   uint8_t codePage = kDbfCodePageGbk);

// Appends records to a table in large buffered writes; the header's count and the end byte
// are written by close(). For generators and bulk loads, not for live tables.
class DbfWriter {
 public:
  DbfWriter() = default;
  ~DbfWriter();
  DbfWriter(const DbfWriter&) = delete;
  DbfWriter& operator=(const DbfWriter&) = delete;

  // Creates the table (as dbfCreateTable) and opens it for appending. Returns 0 or -1.
  int create(const char* path, const DbfFieldSpec* fields, int fieldCount,
             uint8_t codePage = kDbfCodePageGbk);
  // Appends one record: recordLength - 1 bytes of field data (no deletion byte). Returns 0/-1.
  int append(const char* fieldBytes, bool deleted = false);
  // Writes the buffered records, the record count and the end byte. Returns 0 or -1.
  int close();
  int recordLength() const { return recordLength_; }

 private:
  bool flush();

  platform::FileHandle file_ = platform::kInvalidFile;
  int recordLength_ = 0;
  int headerLength_ = 0;
  uint32_t count_ = 0;
  char* buffer_ = nullptr;
  int used_ = 0;
};
