// DbfTable: opening, addressing, reading and writing records of one table file.
// The INSERT builder lives in data/dbf_table_insert.cpp.
#include "data/dbf_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "service/process_values.h"

namespace {

const int kHeaderSize = 32;
const int kDescriptorSize = 32;

uint32_t readLe32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void writeLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int16_t readLe16Signed(const unsigned char* p) {
  return static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Overwrites every blank, CR and LF from the end down to the second character with NUL, so
// the name ends at the first of them after its first character.
void cutName(char* name) {
  for (size_t i = std::strlen(name); i-- > 1;) {
    if (name[i] == ' ' || name[i] == '\r' || name[i] == '\n') name[i] = 0;
  }
}

bool nameEquals(const DbfFieldDescriptor& field, const char* name) {
  size_t length = strnlen(field.name, sizeof field.name);
  return std::strlen(name) == length && std::memcmp(field.name, name, length) == 0;
}

}  // namespace

DbfTable::DbfTable()
    : path{},
      file(platform::kInvalidFile),
      fields(nullptr),
      recordCount(0),
      recordLength(0),
      headerLength(0),
      fieldCount(0),
      lastFieldWidth(0),
      lastFieldOffset(0),
      transferred(0) {
  std::memset(header, 0, sizeof header);
}

DbfTable::~DbfTable() { release(); }

// Frees the descriptors and closes the file; a released file whose path holds ".tmp" is a
// consumed temporary file and is deleted.
void DbfTable::release() {
  delete[] fields;
  fields = nullptr;
  recordCount = 0;
  recordLength = 0;
  headerLength = 0;
  fieldCount = 0;
  if (file != platform::kInvalidFile) {
    platform::fileClose(file);
    file = platform::kInvalidFile;
    if (std::strstr(path, ".tmp") != nullptr) platform::fileDelete(path);
  }
  path[0] = 0;
}

int DbfTable::open(char* name, int mode, int writable, const char* copyName) {
  if (name == nullptr) return 0;
  if (mode == 0) {
    platform::fileDelete(name);
    return 0;
  }
  release();
  cutName(name);
  if (buildPath(name) < 0) return 0;
  if (writable) {
    file = platform::fileOpen(path, platform::kAccessRead | platform::kAccessWrite, 0,
                              platform::kOpenExisting);
  } else {
    file =
        platform::fileOpen(path, platform::kAccessRead,
                           platform::kShareRead | platform::kShareWrite, platform::kOpenExisting);
  }
  if (file == platform::kInvalidFile) return 0;
  if (readStructure() < 0) return 0;
  if (copyName != nullptr && copyName[0] != 0 && recordCount > 0) {
    return makeStructureCopy(copyName);
  }
  return 1;
}

// A name holding ':' or beginning with '/' is a full path; a name holding ".DBF" is a file of
// the data directory; anything else is a table name that gets ".DBF". Returns 0, or -1 when
// the path would not fit in 127 characters.
int DbfTable::buildPath(const char* name) {
  int length;
  if (std::strchr(name, ':') != nullptr || name[0] == '/') {
    length = std::snprintf(path, sizeof path, "%s", name);
  } else if (std::strstr(name, ".DBF") != nullptr) {
    length = std::snprintf(path, sizeof path, "%s\\%s", dataDirectory, name);
  } else {
    length = std::snprintf(path, sizeof path, "%s\\%s.%s", dataDirectory, name, "DBF");
  }
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
    path[0] = 0;
    return -1;
  }
  return 0;
}

// Reads the header and the descriptors and sets the counts. Refuses (-1) a header without
// the Visual FoxPro backlink area, a record length below 1, a file too short to hold its
// descriptors and a field that runs past the record; the counts then stay 0.
int DbfTable::readStructure() {
  if (!readAt(0, header, kHeaderSize)) return -1;
  int32_t headerBytes = readLe16Signed(header + 8);
  int32_t recordBytes = readLe16Signed(header + 10);
  if (headerBytes < kDbfMinHeaderLength || recordBytes < 1) return -1;
  uint32_t count = static_cast<uint32_t>(headerBytes - kDbfMinHeaderLength) / kDescriptorSize;
  DbfFieldDescriptor* descriptors = new DbfFieldDescriptor[count > 0 ? count : 1];
  bool sound = count == 0 || readAt(kHeaderSize, descriptors, count * kDescriptorSize);
  for (uint32_t i = 0; sound && i < count; i++) {
    sound = uint64_t(descriptors[i].displacement) + descriptors[i].width <= uint64_t(recordBytes);
  }
  if (!sound) {
    delete[] descriptors;
    return -1;
  }
  fields = descriptors;
  recordCount = readLe32(header + 4);
  headerLength = headerBytes;
  recordLength = recordBytes;
  fieldCount = count;
  return 0;
}

// Creates copyName in the data directory as an empty table with this table's structure, if
// it does not exist yet. From here on the object's path names the copy. Returns 1, or 0 when
// the copy's path is longer than 127 characters.
int DbfTable::makeStructureCopy(const char* copyName) {
  char copyPath[sizeof path];
  int length = std::snprintf(copyPath, sizeof copyPath, "%s\\%s", dataDirectory, copyName);
  if (length < 0 || length >= static_cast<int>(sizeof copyPath)) return 0;
  std::memcpy(path, copyPath, sizeof path);
  platform::FileHandle copy = platform::fileOpen(
      path, platform::kAccessRead | platform::kAccessWrite, 0, platform::kCreateNew);
  if (copy == platform::kInvalidFile) return 1;
  writeLe32(header + 4, 0);
  header[28] = 0;
  // Header, descriptors as read, the 0x0D terminator that other readers look for, and a
  // zero backlink area up to the header length (264 bytes for whole descriptors).
  std::vector<unsigned char> bytes(static_cast<size_t>(headerLength), 0);
  size_t descriptorBytes = size_t(fieldCount) * kDescriptorSize;
  std::memcpy(bytes.data(), header, kHeaderSize);
  std::memcpy(bytes.data() + kHeaderSize, fields, descriptorBytes);
  bytes[kHeaderSize + descriptorBytes] = 0x0D;
  uint32_t done = 0;
  bool written = platform::fileWriteAt(copy, 0, bytes.data(), uint32_t(bytes.size()), &done) &&
                 done == bytes.size();
  platform::fileClose(copy);
  if (!written) platform::fileDelete(path);  // no half-made table left behind
  return 1;
}

const DbfFieldDescriptor* DbfTable::nextField(const char* name, uint32_t* index) const {
  if (fields == nullptr || name == nullptr) return nullptr;
  for (uint32_t i = *index; i < fieldCount; i++) {
    if (nameEquals(fields[i], name)) {
      *index = i + 1;
      return &fields[i];
    }
  }
  *index = fieldCount;
  return nullptr;
}

uint64_t DbfTable::recordStart(uint32_t recordNumber) const {
  return uint64_t(headerLength) + uint64_t(recordNumber - 1) * uint64_t(recordLength);
}

// Positional read or write of exactly size bytes; transferred receives what moved.
bool DbfTable::readAt(uint64_t offset, void* buffer, uint32_t size) {
  transferred = 0;
  if (file == platform::kInvalidFile) return false;
  return platform::fileReadAt(file, offset, buffer, size, &transferred) && transferred == size;
}

bool DbfTable::writeAt(uint64_t offset, const void* buffer, uint32_t size) {
  transferred = 0;
  if (file == platform::kInvalidFile) return false;
  return platform::fileWriteAt(file, offset, buffer, size, &transferred) && transferred == size;
}

bool DbfTable::findField(const char* name, int* offset, int* width) {
  uint32_t index = 0;
  const DbfFieldDescriptor* field = nextField(name, &index);
  if (field == nullptr) return false;
  *offset = static_cast<int>(field->displacement);
  *width = field->width;
  return true;
}

// Record 0 does not exist; every operation on it fails instead of addressing the bytes
// before the first record.
int DbfTable::readField(char* out, const char* fieldName, uint32_t recordNumber) {
  if (recordNumber == 0) return 0;
  uint32_t index = 0;
  while (const DbfFieldDescriptor* field = nextField(fieldName, &index)) {
    lastFieldWidth = field->width;
    lastFieldOffset = static_cast<int32_t>(field->displacement);
    if (readAt(recordStart(recordNumber) + field->displacement, out, field->width)) {
      out[field->width] = 0;
      return 1;
    }
  }
  return 0;
}

int DbfTable::writeField(const char* value, const char* fieldName, uint32_t recordNumber) {
  if (recordNumber == 0 || value == nullptr) return 0;
  uint32_t index = 0;
  const DbfFieldDescriptor* field = nextField(fieldName, &index);
  if (field == nullptr) return 0;
  lastFieldWidth = field->width;
  lastFieldOffset = static_cast<int32_t>(field->displacement);
  uint32_t length = static_cast<uint32_t>(strnlen(value, field->width));
  return writeAt(recordStart(recordNumber) + field->displacement, value, length) ? 1 : 0;
}

int DbfTable::readRecord(char* out, uint32_t recordNumber) {
  if (recordNumber == 0 || recordLength < 1) return 0;
  if (!readAt(recordStart(recordNumber), out, uint32_t(recordLength))) return 0;
  out[recordLength] = 0;
  return 1;
}

// Reads the fields one after the other from the byte after the deletion flag; field i goes
// to position displacement - 1 + i of out and "|" follows the text already in out. Nothing
// is written outside the recordLength + fieldCount bytes of out, whose last byte stays NUL.
int DbfTable::readRecordText(char* out, uint32_t recordNumber) {
  int64_t total = int64_t(recordLength) + int64_t(fieldCount);
  if (total <= 0) return 0;
  std::memset(out, 0, size_t(total));
  if (recordNumber == 0) return int(total);
  uint64_t position = recordStart(recordNumber) + 1;
  char bytes[256];
  for (uint32_t i = 0; i < fieldCount; i++) {
    const DbfFieldDescriptor& field = fields[i];
    if (readAt(position, bytes, field.width)) {
      int64_t target = int64_t(field.displacement) - 1 + int64_t(i);
      for (int k = 0; k < field.width; k++) {
        if (target + k >= 0 && target + k < total - 1) out[target + k] = bytes[k];
      }
    }
    position += field.width;
    char* end = static_cast<char*>(std::memchr(out, 0, size_t(total - 1)));
    if (end != nullptr) *end = '|';
  }
  return int(total);
}

int DbfTable::appendRecord(const char* fieldBytes) {
  if (file == platform::kInvalidFile || recordLength < 1 || fieldBytes == nullptr) return 0;
  std::vector<char> record(static_cast<size_t>(recordLength));
  record[0] = ' ';
  std::memcpy(record.data() + 1, fieldBytes, size_t(recordLength) - 1);
  uint64_t offset = uint64_t(headerLength) + uint64_t(recordCount) * uint64_t(recordLength);
  // The record goes to disk before the count that makes it visible.
  if (!writeAt(offset, record.data(), uint32_t(recordLength))) return 0;
  recordCount++;
  writeLe32(header + 4, recordCount);
  return writeAt(0, header, kHeaderSize) ? 1 : 0;
}

int DbfTable::markDeleted(uint32_t recordNumber) {
  if (recordNumber == 0) return 0;
  return writeAt(recordStart(recordNumber), "*", 1) ? 1 : 0;
}
