// Table files: header and descriptor parsing, field decoding and encoding, record writes.
#include "sql/table.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "sql/diag.h"
#include "sql/lexer.h"
#include "sql/table_index.h"

namespace sql {

namespace {

// Tables with at least this many bytes of records are read in place (setInPlaceMinimum).
std::atomic<uint64_t> g_inPlaceMinimum{1u << 20};

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before its shift so that
// a byte of 0x80 or more never lands in the sign bit of int. Example: bytes 01 02 00 00 give
// 0x0201, which is 513.
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}
// The big-endian twin of le32, used only for memo-file headers: a block's length in readMemo and
// the next free block in writeMemo.
uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
// The inverse of le32: each uint8_t store keeps only the low 8 bits of its shifted value.
void put32(uint8_t* p, uint32_t v) {
  p[0] = v;
  p[1] = v >> 8;
  p[2] = v >> 16;
  p[3] = v >> 24;
}

// The versions for which an 'M' field counts as supported (see the 'M' case in open); with any
// other version, memo fields stay unsupported and no memo file is opened.
bool memoVersion(uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5; }
// The first header byte must be one of these, or open refuses the file as not a table.
bool knownVersion(uint8_t v) {
  switch (v) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x43:
    case 0x63:
    case 0x83:
    case 0x8B:
    case 0x8E:
    case 0xCB:
    case 0xE5:
    case 0xF5:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

// Marked [[noreturn]] so that callers can use them where control must not continue, such as the
// end of a failed read check.
[[noreturn]] void notTable() { throwError("HY000", kErrNotTable, "Not a table."); }
[[noreturn]] void ioError() { throwError("HY000", kErrIo, "Error reading file."); }

}  // namespace

// A short write counts as a failure just like a failed call, and both throw the same error, so
// callers never go on after a partial write.
static void writeOrFail(platform::FileHandle fh, uint64_t off, const void* data, uint32_t n) {
  uint32_t done = 0;
  if (!platform::fileWriteAt(fh, off, data, n, &done) || done != n)
    throwError("HY000", kErrIo, "Error writing to file.");
}

// Turns the platform's local epoch seconds into a count based on Julian day numbers, so that
// dividing by 86400 gives the day number used by civilFromDay.
int64_t serviceNowSeconds() {
  int64_t s = platform::localEpochSeconds();
  int64_t day = s / 86400 + 2440588;  // 1970-01-01 is Julian day 2440588
  // C++ division truncates toward zero, so for a negative s with a remainder the day is one too
  // high. Example: s = -1 gives s / 86400 = 0, so day becomes 2440587 and sec becomes 86399.
  if (s % 86400 < 0) day--;
  int64_t sec = ((s % 86400) + 86400) % 86400;
  return day * 86400 + sec;
}

// The day part of serviceNowSeconds, on the same Julian numbering.
int64_t serviceToday() { return serviceNowSeconds() / 86400; }

// A rejected name is reported as a missing file (42S02), not as a separate error. The alias is the
// upper-cased name without its last extension, while the file name keeps the caller's case.
// Example: "orders" opens "orders.dbf" with alias "ORDERS".
std::string tablePath(const std::string& folder, const std::string& name, std::string* alias) {
  std::string n = name;
  bool bad = n.empty() || n.find('\\') != std::string::npos || n.find('/') != std::string::npos ||
             n.find(':') != std::string::npos || n.find("..") != std::string::npos;
  // Control characters below 0x20 make the name rejected as well.
  for (unsigned char c : n)
    if (c < 0x20) bad = true;
  std::string upper = upperAscii(n);
  if (bad) throwError("42S02", kErrNoFile, "File '" + n + "' does not exist.");
  std::string file = n;
  // The last dot splits off the extension: "a.b.dbf" gets alias "A.B"; a name with any extension
  // is used as given, with no ".dbf" added.
  size_t dot = upper.rfind('.');
  if (dot == std::string::npos) {
    file += ".dbf";
    if (alias) *alias = upper;
  } else if (alias) {
    *alias = upper.substr(0, dot);
  }
  return folder + "/" + file;
}

TableFile::~TableFile() { close(); }

// Each handle is reset to kInvalidFile after it is closed, so a second close (for example the
// destructor after an explicit close) closes nothing twice; the mapped view is released too.
void TableFile::close() {
  if (file_ != platform::kInvalidFile) platform::fileClose(file_);
  if (memo_ != platform::kInvalidFile) platform::fileClose(memo_);
  file_ = memo_ = platform::kInvalidFile;
  view_.reset();
}

void TableFile::open(const std::string& folder, const std::string& name, bool write) {
  // Closes first, so one TableFile can be opened again for another table.
  close();
  path_ = tablePath(folder, name, &alias_);
  int access = platform::kAccessRead | (write ? platform::kAccessWrite : 0);
  // Read and write sharing are both granted, so this open does not lock out other openers of the
  // same file.
  file_ = platform::fileOpen(path_.c_str(), access, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting);
  // Named as the language names it: lower case, with the extension.
  std::string shown = name;
  for (char& c : shown)
    if (c >= 'A' && c <= 'Z') c += 32;
  if (shown.find('.') == std::string::npos) shown += ".dbf";
  // After a failed open, whether the file exists decides between the "does not exist" error and
  // the access-denied error.
  if (file_ == platform::kInvalidFile) {
    if (!platform::fileExists(path_.c_str()))
      throwError("42S02", kErrNoFile, "File '" + shown + "' does not exist.");
    throwError("HY000", kErrAccess, "File access is denied.");
  }
  // The device and inode let wrote() name this file to the index cache; both stay 0 when the stamp
  // can't be read.
  platform::FileStamp st;
  device_ = inode_ = 0;
  if (platform::fileStamp(file_, &st)) {
    device_ = st.device;
    inode_ = st.inode;
  }
  uint8_t h[32];
  uint32_t got = 0;
  if (!platform::fileReadAt(file_, 0, h, 32, &got) || got < 32) notTable();
  version_ = h[0];
  if (!knownVersion(version_)) notTable();
  // Header layout as read here: record count at bytes 4..7 (little-endian), header length at 8..9
  // and record length at 10..11.
  recordCount_ = le32(h + 4);
  headerLength_ = h[8] | (h[9] << 8);
  recordLength_ = h[10] | (h[11] << 8);
  // The header must hold the 32-byte block plus at least one more byte, and a record must hold at
  // least its deletion byte.
  if (headerLength_ < 33 || recordLength_ < 1) notTable();
  std::vector<uint8_t> hdr(headerLength_);
  if (!platform::fileReadAt(file_, 0, hdr.data(), headerLength_, &got) || got < headerLength_)
    notTable();
  // The running _NullFlags bit number, handed out in descriptor order across all fields.
  int bit = 0;
  // Field offsets start at 1 because byte 0 of every record is the deletion byte.
  uint32_t offset = 1;
  bool terminated = false;
  for (uint32_t p = 32; p < headerLength_; p += 32) {
    // 0x0D ends the descriptors; so does an empty name, where writers that leave the
    // terminator out put the zeroed block that follows them.
    if (hdr[p] == 0x0D || hdr[p] == 0x00) {
      terminated = true;
      break;
    }
    // A partial descriptor at the end of the header is dropped without setting terminated.
    if (p + 32 > headerLength_) break;
    FieldInfo f;
    // The buffer is one byte longer and zeroed, so an 11-byte name that fills its slot is still
    // terminated.
    char nm[12] = {0};
    memcpy(nm, &hdr[p], 11);
    f.name = upperAscii(nm);
    f.type = (char)toupper(hdr[p + 11]);
    f.width = hdr[p + 16];
    f.decimals = hdr[p + 17];
    uint8_t flags = hdr[p + 18];
    f.offset = (int)offset;
    // Offsets are running sums of widths in descriptor order. Example: widths 10 and 5 give
    // offsets 1 and 11, leaving offset at 16.
    offset += f.width;
    bool vfp = version_ == 0x30 || version_ == 0x31 || version_ == 0x32;
    // Type '0' fields are kept in fields_ so the offsets stay right, but they are unsupported and
    // findField skips them; _NULLFLAGS also records where the null bits live.
    if (f.type == '0') {
      if (f.name == "_NULLFLAGS") nullFlagsOffset_ = f.offset;
      f.supported = false;
      fields_.push_back(f);
      continue;
    }
    // Example: a nullable 'V' field takes bit 0 for its varying length and bit 1 for its null
    // flag.
    if (vfp && (f.type == 'V' || f.type == 'Q')) bit++;  // the varying-length bit comes first
    // Flag bit 0x02 makes a field nullable, but only on versions 0x30 to 0x32.
    if (vfp && (flags & 0x02)) {
      f.nullable = true;
      f.nullBit = bit++;
    }
    switch (f.type) {
      case 'C':
      case 'N':
      case 'F':
      case 'D':
      case 'L':
        break;
      // The binary types are supported only at the width their decoding assumes; 'Y' always has 4
      // decimals, whatever the descriptor says.
      case 'I':
        f.supported = f.width == 4;
        break;
      case 'B':
        f.supported = f.width == 8;
        break;
      case 'Y':
        f.supported = f.width == 8;
        f.decimals = 4;
        break;
      case 'T':
        f.supported = f.width == 8;
        break;
      case 'M':
        // A memo pointer is either a 4-byte binary block number or a text number (see readMemo).
        f.supported = memoVersion(version_) && (f.width == 4 || f.width == 10);
        break;
      default:
        f.supported = false;
        break;
    }
    fields_.push_back(f);
  }
  // A header length that leaves 1 over a multiple of 32 passes even with no terminator and no
  // fields; for example, 33 does.
  if (!terminated && headerLength_ % 32 != 1 && fields_.empty()) notTable();
  // The fields together must fit inside the record length.
  if (offset > recordLength_) notTable();
  // The record count is trusted only as far as the file holds whole records.
  int64_t size = platform::fileSize(file_);
  if (size < headerLength_) notTable();
  // Example: size 1000, header 65 and record length 100 give fit = 9, so a header count of 12
  // becomes 9.
  uint64_t fit = ((uint64_t)size - headerLength_) / recordLength_;
  if (recordCount_ > fit) recordCount_ = (uint32_t)fit;
  uint64_t end = (uint64_t)headerLength_ + (uint64_t)recordCount_ * recordLength_;
  uint8_t mark = 0;
  // Set only when at least one byte follows the last whole record and that byte is 0x1A;
  // appendRecord writes the mark again after a new record.
  endMark_ = (uint64_t)size > end && platform::fileReadAt(file_, end, &mark, 1, &got) && got == 1 &&
             mark == 0x1A;
  // A scan of a large table reads it in place rather than copying it: the view stays mapped
  // between statements, so the next scan finds the pages already there.
  if (!write && end > headerLength_ &&
      end - headerLength_ >= g_inPlaceMinimum.load(std::memory_order_relaxed))
    view_ = platform::fileView(file_, end);
  // The memo file is opened once if any supported 'M' field exists.
  for (const FieldInfo& f : fields_)
    if (f.type == 'M' && f.supported) {
      openMemo(path_, write);
      break;
    }
}

// Swaps the path's last three characters for fpt, matching the case of the extension's first
// letter: "orders.dbf" becomes "orders.fpt". A missing memo file is not an error here: readMemo
// then returns empty strings and writeMemo throws.
void TableFile::openMemo(const std::string& dbfPath, bool write) {
  std::string p = dbfPath.substr(0, dbfPath.size() - 3);
  std::string ext = dbfPath.substr(dbfPath.size() - 3);
  p += (ext[0] >= 'a' ? "fpt" : "FPT");
  int access = platform::kAccessRead | (write ? platform::kAccessWrite : 0);
  memo_ = platform::fileOpen(p.c_str(), access, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting);
  memoWritable_ = write && memo_ != platform::kInvalidFile;
  if (memo_ == platform::kInvalidFile) return;
  uint8_t h[8];
  uint32_t got = 0;
  // The block size is the big-endian 16-bit value at bytes 6..7; if that read fails the size stays
  // 0 and becomes 1 below.
  if (platform::fileReadAt(memo_, 0, h, 8, &got) && got == 8) memoBlockSize_ = (h[6] << 8) | h[7];
  if (memoBlockSize_ == 0) memoBlockSize_ = 1;  // FoxPro: a block size of 0 means byte units
}

int TableFile::findField(const std::string& upperName) const {
  // A linear search with an exact match, so callers must pass the upper-cased name; the first
  // match wins.
  for (size_t i = 0; i < fields_.size(); i++)
    if (fields_[i].name == upperName && fields_[i].type != '0') return (int)i;
  return -1;
}

uint32_t TableFile::readRecords(uint32_t first, uint32_t count, char* buf) {
  // Clamps to the known record count and returns only whole records read, so a trailing partial
  // record is never counted.
  if (first >= recordCount_) return 0;
  if (count > recordCount_ - first) count = recordCount_ - first;
  uint64_t off = headerLength_ + (uint64_t)first * recordLength_;
  uint32_t bytes = count * recordLength_;
  uint32_t got = 0;
  if (!platform::fileReadAt(file_, off, buf, bytes, &got)) ioError();
  return got / recordLength_;
}

void setInPlaceMinimum(uint64_t bytes) { g_inPlaceMinimum.store(bytes); }

bool TableFile::inPlaceIntact() const {
  // A table read through readRecords has no view, so nothing can tear.
  if (!view_) return true;
  // Pages wholly past a new end fault (torn); the rest of the page that holds the new end
  // reads as zeros without any fault, so the size is looked at too.
  return !view_->torn() && platform::fileSize(file_) >=
                               (int64_t)(headerLength_ + (uint64_t)recordCount_ * recordLength_);
}

void TableFile::checkInPlace() const {
  if (!inPlaceIntact()) ioError();
}

void TableFile::readAll(std::vector<char>* out) {
  out->resize((size_t)recordCount_ * recordLength_);
  uint32_t done = 0;
  // Reads in chunks of about 16 MiB; the + 1 keeps the step at least 1. Example: record length 100
  // gives 167773 records per read.
  const uint32_t step = (16u << 20) / recordLength_ + 1;
  while (done < recordCount_) {
    uint32_t n = readRecords(done, step, out->data() + (size_t)done * recordLength_);
    // Stops at the first empty read and shrinks out to the records actually read.
    if (n == 0) break;
    done += n;
  }
  out->resize((size_t)done * recordLength_);
}

std::string TableFile::readMemo(const char* ptr, int width) {
  uint32_t block = 0;
  if (width == 4) {
    block = le32((const uint8_t*)ptr);
  } else {
    // A text pointer's digits are collected and anything else is skipped, so "    12" is block 12.
    for (int i = 0; i < width; i++)
      if (ptr[i] >= '0' && ptr[i] <= '9') block = block * 10 + (ptr[i] - '0');
  }
  // Block 0 means no memo, and so does a table whose memo file is missing: both give an empty
  // string.
  if (block == 0 || memo_ == platform::kInvalidFile) return std::string();
  uint8_t h[8];
  uint32_t got = 0;
  uint64_t off = (uint64_t)block * memoBlockSize_;
  if (!platform::fileReadAt(memo_, off, h, 8, &got) || got < 8) return std::string();
  // Bytes 4..7 of the block header hold the big-endian length; the length is clipped to what the
  // file holds, and a short read truncates the string.
  uint32_t len = be32(h + 4);
  int64_t size = platform::fileSize(memo_);
  if ((int64_t)(off + 8 + len) > size)
    len = size > (int64_t)(off + 8) ? (uint32_t)(size - off - 8) : 0;
  std::string s(len, '\0');
  if (len && (!platform::fileReadAt(memo_, off + 8, s.data(), len, &got) || got < len))
    s.resize(got);
  return s;
}

Value TableFile::fieldValue(const FieldInfo& f, const char* rec, Arena* arena) {
  if (f.nullBit >= 0 && nullFlagsOffset_ >= 0) {
    // Example: nullBit 10 checks byte 1 of _NullFlags with mask 0x04.
    uint8_t b = (uint8_t)rec[nullFlagsOffset_ + f.nullBit / 8];
    if (b & (1 << (f.nullBit % 8))) return nullValue();
  }
  const char* p = rec + f.offset;
  switch (f.type) {
    case 'C':
      return strValue(p, f.width);
    case 'N':
    case 'F': {
      Value v;
      // Unparsable text, blanks included, reads as 0 at the field's scale.
      if (!parseDecimal(p, f.width, &v)) return numValue(0, f.decimals);
      int64_t r;
      // The value is moved to the field's decimals when rescale allows; otherwise it keeps the
      // scale it was parsed with.
      if (v.scale != f.decimals && rescale(v.i, v.scale, f.decimals, &r))
        return numValue(r, f.decimals);
      return v;
    }
    case 'D': {
      int y = 0, m = 0, d = 0;
      // Any non-digit, as in a blank date, gives date 0, which encodeField writes back as blanks.
      for (int i = 0; i < 8; i++) {
        if (p[i] < '0' || p[i] > '9') return dateValue(0);
      }
      y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
      m = (p[4] - '0') * 10 + (p[5] - '0');
      d = (p[6] - '0') * 10 + (p[7] - '0');
      return dateValue(dayNumber(y, m, d));
    }
    case 'L':
      // Only T, t, Y or y are true; blank and every other byte read as false.
      return boolValue(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    case 'I':
      return numValue((int32_t)le32((const uint8_t*)p), 0);
    case 'B': {
      double d;
      memcpy(&d, p, 8);
      return dblValue(d);
    }
    case 'Y': {
      int64_t v;
      memcpy(&v, p, 8);
      return numValue(v, 4);
    }
    case 'T': {
      int32_t jd = (int32_t)le32((const uint8_t*)p);
      uint32_t ms = le32((const uint8_t*)p + 4);
      if (jd <= 0) return dateTimeValue(0);
      // A day of 0 or less gives the empty value; milliseconds round to the nearest second, so
      // 1499 gives 1 and 1500 gives 2.
      return dateTimeValue((int64_t)jd * 86400 + (ms + 500) / 1000);
    }
    case 'M': {
      std::string s = readMemo(p, f.width);
      // The memo text is copied into the arena because s is destroyed on return.
      return strValue(arena->copy(s.data(), s.size()), s.size());
    }
    default:
      throwError("HY000", kErrUnsupported,
                 "Field '" + f.name + "' has type '" + std::string(1, f.type) +
                     "', which is not supported.");
  }
}

// Text-like fields and the deletion byte become spaces, while binary fields and type '0' fields
// (among them _NullFlags, so every null bit starts clear) become zeros.
void TableFile::blankRecord(std::vector<char>* rec) const {
  rec->assign(recordLength_, ' ');
  for (const FieldInfo& f : fields_) {
    if (f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T' || f.type == '0' ||
        (f.type == 'M' && f.width == 4))
      memset(rec->data() + f.offset, 0, f.width);
  }
}

void TableFile::setNull(const FieldInfo& f, char* rec, bool isNull) {
  // Does nothing for a field without a null bit or a table without _NullFlags.
  if (f.nullBit < 0 || nullFlagsOffset_ < 0) return;
  uint8_t* b = (uint8_t*)rec + nullFlagsOffset_ + f.nullBit / 8;
  if (isNull)
    *b |= (uint8_t)(1 << (f.nullBit % 8));
  else
    *b &= (uint8_t) ~(1 << (f.nullBit % 8));
}

// Tries the requested decimals down to 0 and right-aligns the first text that fits; if none fits,
// the field is filled with '*' and false is returned. Example: 123.456 at width 5 with 2 decimals
// gives "123.46" (too wide), then "123.5".
static bool formatNumber(const Value& v, int width, int decimals, char* out) {
  for (int d = decimals; d >= 0; d--) {
    Value r = roundToDecimals(v, d);
    std::string t;
    if (r.kind == Kind::Num) {
      decimalText(r.i, r.scale, &t);
      // Fixed decimals: pad the fraction.
      size_t dot = t.find('.');
      int have = dot == std::string::npos ? 0 : (int)(t.size() - dot - 1);
      if (d > 0 && dot == std::string::npos) t += '.';
      for (int k = have; k < d; k++) t += '0';
      // A leading zero is dropped only when the text is too wide: "0.5" becomes ".5".
      if (t.size() > 1 && t[0] == '0' && t[1] == '.' && (int)t.size() > width) t.erase(0, 1);
    } else {
      char buf[64];
      snprintf(buf, sizeof buf, "%.*f", d, r.d);
      t = buf;
    }
    if ((int)t.size() <= width) {
      memset(out, ' ', width);
      memcpy(out + width - t.size(), t.data(), t.size());
      return true;
    }
  }
  memset(out, '*', width);
  return false;
}

void TableFile::encodeField(const FieldInfo& f, const Value& v, char* rec) {
  char* p = rec + f.offset;
  // A NULL for a non-nullable field writes nothing, so the field keeps the blank the caller filled
  // it with.
  if (v.isNull()) {
    if (f.nullBit >= 0) {
      setNull(f, rec, true);
      return;
    }
    return;  // left blank
  }
  setNull(f, rec, false);
  switch (f.type) {
    case 'C': {
      if (v.kind != Kind::Str) throwMismatch();
      // Text is cut to the field width and padded with spaces.
      size_t n = v.len < (uint32_t)f.width ? v.len : (size_t)f.width;
      memset(p, ' ', f.width);
      memcpy(p, v.s, n);
      return;
    }
    case 'N':
    case 'F':
      if (v.kind != Kind::Num && v.kind != Kind::Dbl) throwMismatch();
      formatNumber(v, f.width, f.decimals, p);
      return;
    case 'D': {
      if (v.kind != Kind::Date && v.kind != Kind::DateTime) throwMismatch();
      // A DateTime keeps only its day; day 0 is the empty date, written as blanks.
      int64_t day = v.kind == Kind::Date ? v.i : v.i / 86400;
      if (day == 0) {
        memset(p, ' ', 8);
        return;
      }
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      char buf[16];
      snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      memcpy(p, buf, 8);
      return;
    }
    case 'L':
      if (v.kind != Kind::Bool) throwMismatch();
      *p = v.i ? 'T' : 'F';
      return;
    case 'I': {
      if (v.kind != Kind::Num && v.kind != Kind::Dbl) throwMismatch();
      Value r = roundToDecimals(v, 0);
      int64_t i = r.kind == Kind::Num ? r.i : (int64_t)llround(r.d);
      // The range check comes after rounding to a whole number.
      if (i > INT32_MAX || i < INT32_MIN)
        throwError("22003", kErrNumericOverflow, "Numeric overflow. Data was lost.");
      put32((uint8_t*)p, (uint32_t)(int32_t)i);
      return;
    }
    case 'B': {
      if (v.kind != Kind::Num && v.kind != Kind::Dbl) throwMismatch();
      double d = toDouble(v);
      memcpy(p, &d, 8);
      return;
    }
    case 'Y': {
      if (v.kind != Kind::Num && v.kind != Kind::Dbl) throwMismatch();
      Value r = v.kind == Kind::Num ? v : roundToDecimals(v, 4);
      int64_t s;
      if (r.kind != Kind::Num || !rescale(r.i, r.scale, 4, &s))
        throwError("22003", kErrNumericOverflow, "Numeric overflow. Data was lost.");
      memcpy(p, &s, 8);
      return;
    }
    case 'T': {
      if (v.kind != Kind::Date && v.kind != Kind::DateTime) throwMismatch();
      int64_t secs = v.kind == Kind::Date ? v.i * 86400 : v.i;
      // Splits seconds into a day number and milliseconds of the day, the reverse of the 'T'
      // decoding. Example: 3661 seconds into a day store 3661000.
      put32((uint8_t*)p, (uint32_t)(secs / 86400));
      put32((uint8_t*)p + 4, (uint32_t)(secs % 86400 * 1000));
      return;
    }
    case 'M': {
      if (v.kind != Kind::Str) throwMismatch();
      // An empty string writes no memo block and stores block 0.
      uint32_t block = v.len == 0 ? 0 : writeMemo(v.s, v.len);
      if (f.width == 4) {
        put32((uint8_t*)p, block);
      } else {
        char buf[24];
        // The text form right-aligns the digits, and block 0 is written as all blanks.
        snprintf(buf, sizeof buf, "%*u", f.width, block == 0 ? 0u : block);
        memcpy(p, buf, f.width);
        if (block == 0) memset(p, ' ', f.width);
      }
      return;
    }
    default:
      throwError("HY000", kErrUnsupported,
                 "Field '" + f.name + "' has type '" + std::string(1, f.type) +
                     "', which cannot be written.");
  }
}

bool TableFile::stamp(platform::FileStamp* out) const { return platform::fileStamp(file_, out); }

// After the write, whether it succeeded or not: an index read before it is stale either way.
void TableFile::wrote() { noteTableWrite(device_, inode_); }

void TableFile::writeRecord(uint32_t index, const char* rec) {
  // The destructor runs even when writeOrFail throws, so the index cache hears of every attempted
  // write.
  struct Note {
    TableFile* t;
    ~Note() { t->wrote(); }
  } note{this};
  writeOrFail(file_, headerLength_ + (uint64_t)index * recordLength_, rec, recordLength_);
}

void TableFile::markDeleted(uint32_t index) {
  struct Note {
    TableFile* t;
    ~Note() { t->wrote(); }
  } note{this};
  // The deletion mark is a '*' written over byte 0 of the record.
  writeOrFail(file_, headerLength_ + (uint64_t)index * recordLength_, "*", 1);
}

// The one process-wide mutex behind TableWriteLock; because it is recursive, writeMemo can take
// the lock while a statement that is writing records already holds it.
static std::recursive_mutex g_writeMutex;

// Appends a text block to the memo file (4-byte type 1 and 4-byte length, big-endian, then the
// bytes, padded to whole blocks) and moves the header's next free block. Returns the block.
uint32_t TableFile::writeMemo(const char* data, uint32_t len) {
  // Refuses a read-only or missing memo file, and any block size under 8, including the 1 that
  // openMemo substitutes for 0.
  if (!memoWritable_ || memoBlockSize_ < 8)
    throwError("HY000", kErrMemo, "Memo file is missing or is invalid.");
  TableWriteLock lock;
  uint8_t h[4];
  uint32_t got = 0;
  if (!platform::fileReadAt(memo_, 0, h, 4, &got) || got < 4) ioError();
  // Bytes 0..3 of the memo header hold the next free block, big-endian.
  uint32_t block = be32(h);
  // Example: len 100 with a block size of 64 needs (100 + 8 + 63) / 64 = 2 blocks, which is 128
  // bytes.
  uint64_t blocks = ((uint64_t)len + 8 + memoBlockSize_ - 1) / memoBlockSize_;
  if (block == 0 || (uint64_t)block + blocks > UINT32_MAX)
    throwError("HY000", kErrMemo, "Memo file is missing or is invalid.");
  std::vector<char> buf(blocks * memoBlockSize_, 0);
  uint8_t* b = (uint8_t*)buf.data();
  b[3] = 1;  // text
  b[4] = (uint8_t)(len >> 24);
  b[5] = (uint8_t)(len >> 16);
  b[6] = (uint8_t)(len >> 8);
  b[7] = (uint8_t)len;
  memcpy(buf.data() + 8, data, len);
  writeOrFail(memo_, (uint64_t)block * memoBlockSize_, buf.data(), (uint32_t)buf.size());
  // The header is advanced only after the data write has succeeded; a failed data write throws
  // before the header moves.
  uint32_t next = block + (uint32_t)blocks;
  uint8_t n[4] = {(uint8_t)(next >> 24), (uint8_t)(next >> 16), (uint8_t)(next >> 8),
                  (uint8_t)next};
  writeOrFail(memo_, 0, n, 4);
  return block;
}

TableWriteLock::TableWriteLock() { g_writeMutex.lock(); }
TableWriteLock::~TableWriteLock() { g_writeMutex.unlock(); }

// The count is read again under the write lock, so two statements appending to one table at
// once get two different slots.
void TableFile::appendRecord(const char* rec) {
  // Note is declared after the lock, so it is destroyed first and wrote() runs while the lock is
  // still held.
  TableWriteLock lock;
  uint8_t head[8];
  uint32_t got = 0;
  if (!platform::fileReadAt(file_, 0, head, 8, &got) || got < 8) ioError();
  recordCount_ = le32(head + 4);
  int64_t size = platform::fileSize(file_);
  uint64_t end = headerLength_ + (uint64_t)recordCount_ * recordLength_;
  // The count is clipped to the whole records the file holds, as in open; a negative size skips
  // the clip.
  if (size >= 0 && (uint64_t)size < end) {
    recordCount_ = (uint32_t)(((uint64_t)size - headerLength_) / recordLength_);
    end = headerLength_ + (uint64_t)recordCount_ * recordLength_;
  }
  uint8_t mark = 0;
  endMark_ = (uint64_t)size > end && platform::fileReadAt(file_, end, &mark, 1, &got) && got == 1 &&
             mark == 0x1A;
  struct Note {
    TableFile* t;
    ~Note() { t->wrote(); }
  } note{this};
  std::vector<char> buf(rec, rec + recordLength_);
  // The 0x1A mark, if one was there, is written again just after the new record.
  if (endMark_) buf.push_back(0x1A);
  writeOrFail(file_, headerLength_ + (uint64_t)recordCount_ * recordLength_, buf.data(),
              (uint32_t)buf.size());
  recordCount_++;
  uint8_t h[7];
  int y, m, d;
  civilFromDay(serviceToday(), &y, &m, &d);
  h[0] = (uint8_t)(y - 1900);
  h[1] = (uint8_t)m;
  h[2] = (uint8_t)d;
  // Bytes 1..3 get the year minus 1900, the month and the day of the service clock, and bytes 4..7
  // the new count, all in one 7-byte write.
  put32(h + 3, recordCount_);
  writeOrFail(file_, 1, h, 7);
}

}  // namespace sql
