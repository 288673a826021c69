// Writers of Visual FoxPro free tables: the empty table of dbfCreateTable and the buffered
// appender DbfWriter. Layout decisions live in buildTableHeader; both writers share it.
//
// Ownership: a DbfWriter owns its file handle and its append buffer until close(). Threads:
// any thread may create tables; one DbfWriter is used by one thread at a time.
#include "data/dbf_format.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

const int kMaxFields = 254;
const int kMaxRecordLength = 65500;
const int kMemoBlockSize = 64;
const int kMemoHeaderSize = 512;
const uint8_t kFieldNullable = 0x02;
const uint8_t kFieldBinary = 0x04;
const uint8_t kFieldSystem = 0x01;
const uint8_t kTableHasMemo = 0x02;
const char kEndOfFile = 0x1A;

// Width of a fixed-width type, 0 for types whose width the caller chooses, -1 for an
// unknown type.
int fixedWidth(char type) {
  switch (type) {
    case 'D':
    case 'I':
    case 'M':
      return type == 'D' ? 8 : 4;
    case 'L':
      return 1;
    case 'B':
    case 'Y':
    case 'T':
      return 8;
    case 'C':
    case 'N':
    case 'F':
      return 0;
    default:
      return -1;
  }
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Checks a field name: 1 to 10 letters, digits or '_', not starting with a digit.
bool validName(const char* name) {
  if (name == nullptr || name[0] == 0 || (name[0] >= '0' && name[0] <= '9')) return false;
  size_t n = std::strlen(name);
  if (n > 10) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = upperAscii(name[i]);
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upperAscii(*a) != upperAscii(*b)) return false;
  return *a == *b;
}

// Width and decimals of one field after the type's rules; false when they are invalid.
bool fieldWidth(const DbfFieldSpec& f, int* width, int* decimals) {
  char type = upperAscii(f.type);
  int fixed = fixedWidth(type);
  if (fixed < 0) return false;
  *width = fixed > 0 ? fixed : f.width;
  *decimals = 0;
  if (type == 'C') return *width >= 1 && *width <= 254;
  if (type == 'N' || type == 'F') {
    *decimals = f.decimals;
    return *width >= 1 && *width <= 20 && f.decimals >= 0 &&
           (f.decimals == 0 || f.decimals <= *width - 2);
  }
  if (type == 'B') {
    *decimals = f.decimals;
    return f.decimals >= 0 && f.decimals <= 18;
  }
  if (type == 'Y') *decimals = 4;
  return true;
}

struct TableLayout {
  std::vector<char> header;  // header, descriptors, terminator and backlink area
  int recordLength = 0;
  bool hasMemo = false;
};

void putDescriptor(std::vector<char>* out, const char* name, char type, uint32_t offset, int width,
                   int decimals, uint8_t flags) {
  DbfFieldDescriptor d;
  std::memset(&d, 0, sizeof d);
  // User fields are stored upper-cased; the system field keeps its mixed-case name.
  bool system = (flags & kFieldSystem) != 0;
  for (int i = 0; name[i] && i < 10; ++i) d.name[i] = system ? name[i] : upperAscii(name[i]);
  d.type = type;
  d.displacement = offset;
  d.width = uint8_t(width);
  d.decimals = uint8_t(decimals);
  d.flags = flags;
  const char* p = reinterpret_cast<const char*>(&d);
  out->insert(out->end(), p, p + sizeof d);
}

// Lays out the header of a new, empty table. Returns 0, or -1 for invalid fields.
int buildTableHeader(const DbfFieldSpec* fields, int fieldCount, uint8_t codePage,
                     TableLayout* layout) {
  if (fields == nullptr || fieldCount < 1 || fieldCount > kMaxFields - 1) return -1;
  std::vector<char> descriptors;
  uint32_t offset = 1;  // the deletion byte
  int nullable = 0;
  for (int i = 0; i < fieldCount; ++i) {
    const DbfFieldSpec& f = fields[i];
    int width = 0, decimals = 0;
    if (!validName(f.name) || !fieldWidth(f, &width, &decimals)) return -1;
    for (int j = 0; j < i; ++j)
      if (sameName(fields[j].name, f.name)) return -1;
    char type = upperAscii(f.type);
    uint8_t flags = 0;
    if (type == 'I' || type == 'B' || type == 'Y' || type == 'T') flags |= kFieldBinary;
    if (f.nullable) flags |= kFieldNullable, ++nullable;
    if (type == 'M') layout->hasMemo = true;
    putDescriptor(&descriptors, f.name, type, offset, width, decimals, flags);
    offset += uint32_t(width);
  }
  if (nullable > 0) {
    int width = (nullable + 7) / 8;
    putDescriptor(&descriptors, "_NullFlags", '0', offset, width, 0, kFieldSystem | kFieldBinary);
    offset += uint32_t(width);
  }
  if (offset > uint32_t(kMaxRecordLength)) return -1;

  int descriptorCount = int(descriptors.size() / sizeof(DbfFieldDescriptor));
  DbfHeader h;
  std::memset(&h, 0, sizeof h);
  platform::SystemTime now;
  platform::getLocalTime(&now);
  h.version = 0x30;
  h.updated[0] = uint8_t(now.year % 100);
  h.updated[1] = uint8_t(now.month);
  h.updated[2] = uint8_t(now.day);
  h.headerLength = uint16_t(32 + 32 * descriptorCount + kDbfBacklinkArea);
  h.recordLength = uint16_t(offset);
  h.flags = layout->hasMemo ? kTableHasMemo : 0;
  h.codePage = codePage;

  const char* p = reinterpret_cast<const char*>(&h);
  layout->header.assign(p, p + sizeof h);
  layout->header.insert(layout->header.end(), descriptors.begin(), descriptors.end());
  layout->header.push_back(0x0D);
  layout->header.insert(layout->header.end(), kDbfBacklinkArea - 1, 0);
  layout->recordLength = int(offset);
  return 0;
}

bool writeAll(platform::FileHandle file, const void* data, size_t size) {
  uint32_t done = 0;
  return platform::fileWrite(file, data, uint32_t(size), &done) && done == size;
}

bool writeAllAt(platform::FileHandle file, uint64_t offset, const void* data, size_t size) {
  uint32_t done = 0;
  return platform::fileWriteAt(file, offset, data, uint32_t(size), &done) && done == size;
}

// The memo file beside a table: "X.DBF" -> "X.FPT" (".fpt" for a lower-case extension).
std::string memoPath(const char* path) {
  std::string p(path);
  size_t n = p.size();
  if (n >= 4 && p[n - 4] == '.' && upperAscii(p[n - 3]) == 'D' && upperAscii(p[n - 2]) == 'B' &&
      upperAscii(p[n - 1]) == 'F')
    return p.substr(0, n - 3) + (p[n - 3] == 'd' ? "fpt" : "FPT");
  return p + ".FPT";
}

// An empty memo file: next free block after the 512-byte header, 64-byte blocks.
int createMemoFile(const char* tablePath) {
  std::string path = memoPath(tablePath);
  platform::FileHandle f =
      platform::fileOpen(path.c_str(), platform::kAccessWrite, 0, platform::kCreateNew);
  if (f == platform::kInvalidFile) return -1;
  char header[kMemoHeaderSize] = {};
  uint32_t next = kMemoHeaderSize / kMemoBlockSize;
  header[0] = char(next >> 24), header[1] = char(next >> 16);
  header[2] = char(next >> 8), header[3] = char(next);
  header[6] = char(kMemoBlockSize >> 8), header[7] = char(kMemoBlockSize & 0xFF);
  bool ok = writeAll(f, header, sizeof header);
  platform::fileClose(f);
  if (!ok) platform::fileDelete(path.c_str());
  return ok ? 0 : -1;
}

// Creates the table file and writes its header; leaves it open for writing on success.
platform::FileHandle createTableFile(const char* path, const DbfFieldSpec* fields, int fieldCount,
                                     uint8_t codePage, TableLayout* layout) {
  if (path == nullptr || buildTableHeader(fields, fieldCount, codePage, layout) != 0)
    return platform::kInvalidFile;
  platform::FileHandle f = platform::fileOpen(path, platform::kAccessRead | platform::kAccessWrite,
                                              0, platform::kCreateNew);
  if (f == platform::kInvalidFile) return f;
  layout->header.push_back(kEndOfFile);
  bool ok = writeAll(f, layout->header.data(), layout->header.size());
  layout->header.pop_back();
  if (ok && layout->hasMemo) ok = createMemoFile(path) == 0;
  if (!ok) {
    platform::fileClose(f);
    platform::fileDelete(path);
    return platform::kInvalidFile;
  }
  return f;
}

// Records per buffered write: about 1 MiB, at least one record.
int bufferRecords(int recordLength) {
  int n = (1 << 20) / recordLength;
  return n > 0 ? n : 1;
}

}  // namespace

int dbfCreateTable(const char* path, const DbfFieldSpec* fields, int fieldCount, uint8_t codePage) {
  TableLayout layout;
  platform::FileHandle f = createTableFile(path, fields, fieldCount, codePage, &layout);
  if (f == platform::kInvalidFile) return -1;
  platform::fileClose(f);
  return 0;
}

DbfWriter::~DbfWriter() { close(); }

int DbfWriter::create(const char* path, const DbfFieldSpec* fields, int fieldCount,
                      uint8_t codePage) {
  if (file_ != platform::kInvalidFile) return -1;
  TableLayout layout;
  platform::FileHandle f = createTableFile(path, fields, fieldCount, codePage, &layout);
  if (f == platform::kInvalidFile) return -1;
  file_ = f;
  recordLength_ = layout.recordLength;
  headerLength_ = int(layout.header.size());
  count_ = 0;
  used_ = 0;
  buffer_ = new char[size_t(bufferRecords(recordLength_)) * size_t(recordLength_)];
  return 0;
}

// Writes the buffered records after the ones already on disk. Positional, so that a failed or
// short write is simply written again by the next attempt. Returns false on a failed write.
bool DbfWriter::flush() {
  if (used_ == 0) return true;
  uint32_t onDisk = count_ - uint32_t(used_ / recordLength_);
  uint64_t at = uint64_t(headerLength_) + uint64_t(onDisk) * uint64_t(recordLength_);
  if (!writeAllAt(file_, at, buffer_, size_t(used_))) return false;
  used_ = 0;
  return true;
}

int DbfWriter::append(const char* fieldBytes, bool deleted) {
  if (file_ == platform::kInvalidFile || fieldBytes == nullptr || count_ == UINT32_MAX) return -1;
  int capacity = bufferRecords(recordLength_) * recordLength_;
  if (used_ + recordLength_ > capacity && !flush()) return -1;
  buffer_[used_] = deleted ? '*' : ' ';
  std::memcpy(buffer_ + used_ + 1, fieldBytes, size_t(recordLength_ - 1));
  used_ += recordLength_;
  ++count_;
  return 0;
}

int DbfWriter::close() {
  if (file_ == platform::kInvalidFile) return 0;
  bool ok = flush();
  // Records that never reached the file are not counted.
  uint32_t written = count_ - uint32_t(used_ / recordLength_);
  uint64_t end = uint64_t(headerLength_) + uint64_t(written) * uint64_t(recordLength_);
  char eof = kEndOfFile;
  uint32_t done = 0;
  ok = platform::fileWriteAt(file_, end, &eof, 1, &done) && done == 1 && ok;
  ok = platform::fileResize(file_, end + 1) && ok;
  ok = platform::fileWriteAt(file_, 4, &written, 4, &done) && done == 4 && ok;
  platform::fileClose(file_);
  file_ = platform::kInvalidFile;
  delete[] buffer_;
  buffer_ = nullptr;
  used_ = 0;
  return ok ? 0 : -1;
}
