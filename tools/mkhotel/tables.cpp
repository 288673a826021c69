// Layouts of the hotel tables, column for column, and the record builder over DbfWriter.
#include "tools/mkhotel/tables.h"

#include <cstring>

#include "platform/file.h"

namespace mkhotel {
namespace {

// These macros expand to DbfFieldSpec initialisers. C is a character column of width w with no
// decimals. The trailing false is the same in all four macros.
#define C(n, w) \
  { n, 'C', w, 0, false }
// The width of an N column counts the sign and the decimal point, because num() compares the whole
// text against it. N(8,2) holds at most 99999.99, which is 5 digits, the point and 2 digits: 8
// characters.
#define N(n, w, d) \
  { n, 'N', w, d, false }
// Dates are always 8 characters wide, matching the 8 bytes that date() copies or blanks.
#define D(n) \
  { n, 'D', 8, 0, false }
// A logical column is one byte, which logical() sets to 'T' or 'F'.
#define L(n) \
  { n, 'L', 1, 0, false }

// The position of each entry is the column number passed to TableOut's methods and named by the
// enums in tables.h. Inserting or reordering an entry shifts every later index, so the enum must
// change with it.
const DbfFieldSpec kKfku[] = {C("KFH", 4),   C("FJLX", 4), C("ZH", 3),
                              N("SZ", 2, 0), C("KBH", 7),  N("FJ", 8, 2)};
const DbfFieldSpec kDjku[] = {C("TF", 1),    C("BH", 10),  C("KFH", 4), C("XM", 8),
                              D("DJRQ"),     C("DJSJ", 5), D("DATER"),  C("JZSJ", 5),
                              C("HNAME", 4), N("RS", 2, 0)};
const DbfFieldSpec kXfku[] = {
    C("TF", 1),     C("XFXM", 3),     C("CZY", 3),     C("NAME", 20), N("SL", 6, 0),  D("DATER"),
    C("INTIME", 8), N("XFJE", 10, 2), N("ZJE", 10, 2), C("BH", 10),   C("KFH", 4),    C("XM", 8),
    D("JZDATE"),    C("JZH", 10),     C("PZH", 10),    C("INBH", 10), C("OUTBH", 10), C("BZ", 80)};
// Only DATER through QCY have enum names. From XK1 on, a column is reached as HZ_FIRST_ITEM plus
// an offset, so XK1 is column 16.
const DbfFieldSpec kHzku[] = {D("DATER"),      C("BC", 3),      N("ZCK", 12, 2), N("YFK", 12, 2),
                              N("ZHJ", 12, 2), N("ZHC", 12, 2), N("ZQD", 12, 2), N("ZDW", 12, 2),
                              N("ZJZ", 12, 2), N("ZJC", 12, 2), N("LKS", 4, 0),  N("LKZ", 4, 0),
                              N("KFS", 4, 0),  N("KFL", 6, 2),  N("BY3", 10, 2), N("QCY", 10, 2),
                              N("XK1", 10, 2), N("XK2", 10, 2), N("XCY", 10, 2), N("XMS", 10, 2),
                              N("XXY", 10, 2), N("ZIC", 10, 2), N("ZIZ", 10, 2), N("BIC", 10, 2),
                              N("BS1", 10, 2), N("BY1", 10, 2), N("BY2", 10, 2)};
const DbfFieldSpec kDhfku[] = {N("NUM", 10, 0), D("DATER"),    C("TIME", 8), C("DHL", 10),
                               C("DHS", 4),     C("USER", 10), C("BM", 10),  N("XFJE", 8, 2),
                               C("DHHM", 23),   C("BZ", 50),   C("TF", 1),   C("TYPE", 10),
                               N("ID", 1, 0),   C("NAME", 8)};
const DbfFieldSpec kDhhm[] = {C("DHL", 10), C("DHS", 4), C("USER", 10),
                              C("BM", 10),  L("FWF"),    L("FJF")};
const DbfFieldSpec kPhone[] = {C("DHH", 6),    N("TA", 5, 0),   N("DJA", 6, 2), N("TB", 5, 0),
                               N("DJB", 6, 2), N("KA", 5, 2),   N("FJF", 6, 2), C("KB", 2),
                               L("MF"),        C("C_NAME", 20), C("TYPE", 10)};
const DbfFieldSpec kDhfkl[] = {C("NUM", 2),    C("TIME1", 8), C("TIME2", 8),  N("KL1", 4, 2),
                               C("TIME3", 8),  C("TIME4", 8), N("KL2", 4, 2), C("DATE", 39),
                               N("KL3", 4, 2), C("DOW", 19),  N("KL4", 4, 2)};
const DbfFieldSpec kIck[] = {C("TF", 1),    C("BH", 10), C("KFH", 6), C("XM", 8),
                             C("CODE", 16), D("CDATE"),  D("HDATE")};
const DbfFieldSpec kVipxf[] = {C("TF", 1),   C("XH", 10), N("XFJE", 10, 2),
                               C("JZH", 10), D("DATER"),  C("TYPE", 2)};
const DbfFieldSpec kVipdict[] = {C("XH", 10), C("XM", 8), N("YE", 10, 2)};
const DbfFieldSpec kCyydd[] = {C("TF", 1), C("BH", 10), N("YSK", 10, 2), D("DATER"), C("SJ", 8)};
const DbfFieldSpec kCdydd[] = {C("TF", 1),    C("BH", 10),    C("DM", 6), N("DJ", 8, 2),
                               N("SL", 6, 2), N("CYS", 3, 0), D("DATER")};
const DbfFieldSpec kDwku[] = {C("BH", 10), C("DWMC", 30)};
const DbfFieldSpec kFp[] = {C("TF", 1), C("LB", 3), C("PZH", 10), N("XFJE", 10, 2), D("DATER")};
const DbfFieldSpec kYdku[] = {C("TF", 1), D("YDRQ"), C("XM", 8), C("KFH", 4), N("RS", 2, 0)};
const DbfFieldSpec kSystem[] = {C("HOTEL", 30), C("ID", 10),    C("IC", 10), C("IF", 10),
                                C("IE", 12),    C("YJAUTO", 1), C("VIP", 1), D("DATER")};
const DbfFieldSpec kSysdm[] = {C("LB", 4), C("DM", 6), C("NAME", 20)};
const DbfFieldSpec kPapesize[] = {C("NAME", 20), N("WIDTH", 6, 1), N("HEIGHT", 6, 1)};
const DbfFieldSpec kJffdb[] = {C("DM", 4), C("NAME", 20), N("RATE", 6, 2)};
const DbfFieldSpec kSpdict[] = {C("DM", 3), C("NAME", 20), N("DJ", 8, 2)};

#undef C
#undef N
#undef D
#undef L

// The field count comes from sizeof, so fields must be a true array and not a pointer. kKfku gives
// 6.
#define T(name, fields) \
  { name, fields, int(sizeof fields / sizeof fields[0]) }
// This array is indexed by Table, so its entries must stay in enum order. Because it is sized by
// kTableCount, a forgotten entry would compile as a zeroed TableDef.
const TableDef kTables[kTableCount] = {
    T("KFKU", kKfku),         T("DJKU", kDjku),       T("XFKU", kXfku),
    T("HZKU", kHzku),         T("DHFKU", kDhfku),     T("DHHM", kDhhm),
    T("PHONE", kPhone),       T("DHFKL", kDhfkl),     T("ICK", kIck),
    T("VIPXF", kVipxf),       T("VIPDICT", kVipdict), T("CYYDD", kCyydd),
    T("CDYDD", kCdydd),       T("DWKU", kDwku),       T("FP", kFp),
    T("YDKU", kYdku),         T("SYSTEM", kSystem),   T("SYSDM", kSysdm),
    T("PAPESIZE", kPapesize), T("JFFDB", kJffdb),     T("SPDICT", kSpdict)};
#undef T

}  // namespace

// There is no bounds check, so t must be below kTableCount.
const TableDef& tableDef(Table t) { return kTables[t]; }

int TableOut::open(const std::string& folder, Table t) {
  const TableDef& def = kTables[t];
  path_ = folder + "/" + def.name + ".DBF";
  // An old file that cannot be deleted fails the open instead of being written over.
  if (platform::fileExists(path_.c_str()) && !platform::fileDelete(path_.c_str())) return -1;
  if (writer_.create(path_.c_str(), def.fields, def.fieldCount) != 0) return -1;
  // Offsets are positions in record_, which starts at the first column. For KFKU the running sum
  // is 4+4+3+2+7+8, giving a 28-byte record.
  int at = 0;
  for (int i = 0; i < def.fieldCount; ++i) {
    offset_.push_back(at);
    // D and L columns take their fixed widths here whatever the spec says, so offsets agree with
    // what date() and logical() write.
    int w = def.fields[i].type == 'D' ? 8 : def.fields[i].type == 'L' ? 1 : def.fields[i].width;
    width_.push_back(w);
    decimals_.push_back(def.fields[i].decimals);
    at += w;
  }
  // The record starts as all spaces, so any column left unset is written blank.
  record_.assign(size_t(at), ' ');
  rows_ = 0;
  return 0;
}

void TableOut::text(int col, const char* value) {
  char* out = record_.data() + offset_[col];
  int w = width_[col];
  int n = 0;
  while (n < w && value[n]) ++n;
  // Never leave half of a double-byte character at the end of the column.
  int lead = 0;
  // A byte of 0x81 or above opens a double-byte character, and the byte after it is its trail. If
  // the scan ends on an open lead byte at the cut, that byte is dropped. For width 4 and bytes
  // 'A', 0xB0, 0xA1, 0xC4, 0xE3, n drops from 4 to 3 and a space pads the column.
  for (int i = 0; i < n; ++i) lead = (lead == 0 && uint8_t(value[i]) >= 0x81) ? 1 : 0;
  if (lead && n == w) --n;
  std::memcpy(out, value, size_t(n));
  std::memset(out + n, ' ', size_t(w - n));
}

void TableOut::num(int col, int64_t scaled) {
  char digits[32];
  int n = 0;
  bool negative = scaled < 0;
  uint64_t v = negative ? uint64_t(-scaled) : uint64_t(scaled);
  int dec = decimals_[col];
  // Characters are built least significant first. The point goes in after dec digits, and the loop
  // runs while n <= dec so a zero stands before the point. With scaled 5 and dec 2 the loop yields
  // '5','0','.','0', which reads "0.05".
  do {
    if (n == dec && dec > 0) digits[n++] = '.';
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0 || n <= dec);
  // The sign is added last so that after reversal it sits leftmost.
  if (negative) digits[n++] = '-';
  char* out = record_.data() + offset_[col];
  int w = width_[col];
  // When the text is too wide the column is filled with '*'. For example, -12345.67 needs 9
  // characters and so cannot fit N(8,2).
  if (n > w) {
    std::memset(out, '*', size_t(w));
    return;
  }
  std::memset(out, ' ', size_t(w - n));
  // The reversed copy right-aligns the number and leaves the spaces on the left.
  for (int i = 0; i < n; ++i) out[w - 1 - i] = digits[i];
}

// A non-null argument must point to at least 8 characters; they are not checked.
void TableOut::date(int col, const char* yyyymmdd) {
  char* out = record_.data() + offset_[col];
  if (yyyymmdd)
    std::memcpy(out, yyyymmdd, 8);
  else
    std::memset(out, ' ', 8);
}

void TableOut::logical(int col, bool value) { record_[size_t(offset_[col])] = value ? 'T' : 'F'; }

// On failure the record stays filled and is not counted. The failure flag stays set so that
// close() reports it.
int TableOut::append() {
  if (writer_.append(record_.data()) != 0) {
    appendFailed_ = true;
    return -1;
  }
  // The record is blanked only after a successful write, so the next record starts empty.
  std::memset(record_.data(), ' ', record_.size());
  ++rows_;
  return 0;
}

int TableOut::close(const char* yyyymmdd) {
  // The writer is always closed before appendFailed_ is looked at.
  if (writer_.close() != 0 || appendFailed_) return -1;
  // The last-update date is the generated hotel's own date, so that the same arguments
  // give the same bytes on any day.
  platform::FileHandle f =
      platform::fileOpen(path_.c_str(), platform::kAccessWrite, 0, platform::kOpenExisting);
  if (f == platform::kInvalidFile) return -1;
  // The date string is read as digit characters with no validation.
  int year = (yyyymmdd[0] - '0') * 1000 + (yyyymmdd[1] - '0') * 100 + (yyyymmdd[2] - '0') * 10 +
             (yyyymmdd[3] - '0');
  // The header stores the year as year % 100, followed by month and day, one byte each.
  uint8_t ymd[3] = {uint8_t(year % 100), uint8_t((yyyymmdd[4] - '0') * 10 + yyyymmdd[5] - '0'),
                    uint8_t((yyyymmdd[6] - '0') * 10 + yyyymmdd[7] - '0')};
  uint32_t done = 0;
  // Bytes 1 to 3 of a dBASE header hold the last-update date. The write counts only if all 3 bytes
  // are written.
  bool ok = platform::fileWriteAt(f, 1, ymd, 3, &done) && done == 3;
  // The handle is closed whether or not the write succeeded.
  platform::fileClose(f);
  return ok ? 0 : -1;
}

}  // namespace mkhotel
