// Table files as the engine reads and writes them: a Visual FoxPro free table (versions 0x30,
// 0x31, 0x32, also FoxPro 0xF5 and dBase 0x03) with its memo file. Opens through the platform
// file layer with the sharing a statement needs, parses the header and field descriptors (the
// terminator found by scanning for 0x0D), decodes field bytes into Values, and writes whole
// records in place or appended.
//
// Ownership: a TableFile owns its file handles and closes them in its destructor. One thread
// at a time. Errors are thrown as SqlError (engine-internal).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_view.h"
#include "sql/arena.h"
#include "sql/value.h"

namespace sql {

struct FieldInfo {
  std::string name;  // upper case
  char type = 'C';
  int offset = 0;  // in the record; the deletion byte is at 0
  int width = 0;
  int decimals = 0;
  bool nullable = false;
  int nullBit = -1;  // bit in _NullFlags, -1 when not nullable
  bool supported = true;
  ColType colType() const { return ColType{type, width, decimals}; }
};

class TableFile {
 public:
  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens `name` (XFKU or XFKU.DBF) in folder; throws SqlError (173 missing, 705 denied, 15
  // not a table). A name with a folder, drive or ".." in it is refused as missing.
  void open(const std::string& folder, const std::string& name, bool write);
  void close();

  const std::string& alias() const { return alias_; }
  const std::vector<FieldInfo>& fields() const { return fields_; }
  int findField(const std::string& upperName) const;  // -1 when missing
  uint32_t recordLength() const { return recordLength_; }
  uint32_t recordCount() const { return recordCount_; }
  // The open file's present stamp (platform::fileStamp); false when it cannot be read.
  bool stamp(platform::FileStamp* out) const;

  // Reads up to `count` records starting at index `first` into buf (count x recordLength
  // bytes). Returns the number read.
  uint32_t readRecords(uint32_t first, uint32_t count, char* buf);
  // All records (live and deleted) into out.
  void readAll(std::vector<char>* out);
  // The records where they lie in the file: record 0 of a mapped view, for a large table
  // opened for reading; null otherwise, and the caller reads with readRecords. The first
  // recordCount() records are there while the table is open. Any thread may read them; whoever
  // does calls checkInPlace() afterwards.
  const char* recordsInPlace() const { return view_ ? view_->data() + headerLength_ : nullptr; }
  // False (checkInPlace: throws the read error) when another process has cut the file short
  // of the records in place since the open: what was read through them is not to be used.
  bool inPlaceIntact() const;
  void checkInPlace() const;

  // Decodes a field of a record (deletion byte at rec[0]); strings point into rec or arena.
  Value fieldValue(const FieldInfo& f, const char* rec, Arena* arena);

  // Writes: a whole record in place (one write), an appended record (then the header), the
  // deletion mark. Throw SqlError on a failed write.
  void writeRecord(uint32_t index, const char* rec);
  void appendRecord(const char* rec);
  void markDeleted(uint32_t index);
  // Encodes a value into a field of rec (blank-filled on entry); throws mismatch.
  void encodeField(const FieldInfo& f, const Value& v, char* rec);
  void setNull(const FieldInfo& f, char* rec, bool isNull);
  // A blank record (deletion byte blank, every field blank or zero).
  void blankRecord(std::vector<char>* rec) const;

 private:
  std::string readMemo(const char* ptr, int width);
  void openMemo(const std::string& dbfPath, bool write);
  uint32_t writeMemo(const char* data, uint32_t len);
  void wrote();  // tells the index cache that this file changed

  platform::FileHandle file_ = platform::kInvalidFile;
  platform::FileHandle memo_ = platform::kInvalidFile;
  std::string path_, alias_;
  uint8_t version_ = 0;
  uint32_t headerLength_ = 0, recordLength_ = 0, recordCount_ = 0;
  uint32_t memoBlockSize_ = 0;
  int nullFlagsOffset_ = -1;
  bool memoWritable_ = false;
  bool endMark_ = false;
  uint64_t device_ = 0, inode_ = 0;
  std::vector<FieldInfo> fields_;
  std::shared_ptr<const platform::FileView> view_;
};

// Held by a statement while it changes records, so that two statements of this process that
// write tables at once never interleave their read-change-write steps (an UPDATE's whole
// records, an INSERT's count). Recursive; any thread.
class TableWriteLock {
 public:
  TableWriteLock();
  ~TableWriteLock();
  TableWriteLock(const TableWriteLock&) = delete;
  TableWriteLock& operator=(const TableWriteLock&) = delete;
};

// Tables of at least this many bytes of records are read in place (1 MiB unless set; a test
// sets 0 so that small tables take that path too). Any thread.
void setInPlaceMinimum(uint64_t bytes);

// Resolves a table name to the file's service path in folder; throws 173 for names with a
// path in them.
std::string tablePath(const std::string& folder, const std::string& name, std::string* alias);

// Today's date (day number) and seconds since midnight from the service clock.
int64_t serviceToday();
int64_t serviceNowSeconds();  // day * 86400 + seconds of the day

}  // namespace sql
