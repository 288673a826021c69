// DbfTable: opening by name, the header guards, field and record access, append, delete
// mark, readRecordText, the ".tmp" rule and the structure copy, on small raw-byte tables.
#include "data/dbf_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fault.h"
#include "tests/data/dbf_test_util.h"

using dbftest::DataDirTest;
using dbftest::FieldDef;
using dbftest::readFile;
using dbftest::tableBytes;
using dbftest::writeFile;

namespace {

// The record length is 1 + 12 + 10 + 3 = 26 and the header length is 32 + 3 × 32 + 264 = 392; the
// offsets checked below are built from these.
const std::vector<FieldDef> kGuestFields = {{"IE", 'C', 12}, {"FH", 'C', 10}, {"RS", 'N', 3}};

// Row i holds GUEST<i>, ROOM<i> and the number i, each blank-padded to its field's width by
// tableBytes.
std::vector<std::vector<std::string>> guests(int count) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= count; i++) {
    rows.push_back({"GUEST" + std::to_string(i), "ROOM" + std::to_string(i), std::to_string(i)});
  }
  return rows;
}

class DbfTableTest : public DataDirTest {
 protected:
  // Writes a guest table of `records` records as name and returns its raw bytes.
  std::string makeGuests(const std::string& name, int records, uint8_t flags = 0) {
    std::string bytes = tableBytes(kGuestFields, guests(records), flags);
    writeFile(file(name), bytes);
    return bytes;
  }
  // The name is copied into a NUL-terminated writable buffer because open takes char* and can cut
  // the name in place. Mode 1 opens the table; mode 0 is tested on its own.
  int openTable(DbfTable& t, const std::string& name, int writable = 0, const char* copy = "") {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    return t.open(buffer.data(), 1, writable, copy);
  }
};

// A bare name becomes data directory + "\" + name + ".DBF", and only an uppercase ".DBF" is not
// added again. Trailing blanks, CR, LF and anything after a newline are cut, in the caller's
// buffer too. A full path under the data directory stands as it is, and path is set even when the
// open fails.
TEST_F(DbfTableTest, NamesResolveToThePathsOfTheDataDirectory) {
  makeGuests("SYSTEM.DBF", 1);
  makeGuests("KFKU.DBF", 1);
  makeGuests("HZKU.DBF", 1);
  const std::string full = dir + "\\KFKU.DBF";
  struct {
    std::string name;
    std::string path;
    std::string cutName;
    int result;
  } cases[] = {
      {"SYSTEM", dir + "\\SYSTEM.DBF", "SYSTEM", 1},
      {"KFKU.DBF", dir + "\\KFKU.DBF", "KFKU.DBF", 1},
      {full, full, full, 1},                                // a full path stands as it is
      {"X:\\KFKU.DBF", "X:\\KFKU.DBF", "X:\\KFKU.DBF", 0},  // drive path: unchanged (unmapped)
      {"HZKU  \r\n", dir + "\\HZKU.DBF", "HZKU", 1},
      {"KFKU\nJUNK", dir + "\\KFKU.DBF", "KFKU", 1},
      {" SYSTEM", dir + "\\ SYSTEM.DBF", " SYSTEM", 0},     // a leading blank is kept
      {"kfku.dbf", dir + "\\kfku.dbf.DBF", "kfku.dbf", 0},  // only ".DBF" counts
      {"NOSUCH", dir + "\\NOSUCH.DBF", "NOSUCH", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DbfTable t;
    // A writable copy lets the cut of the caller's name be checked afterwards.
    std::vector<char> name(c.name.begin(), c.name.end());
    name.push_back(0);
    EXPECT_EQ(c.result, t.open(name.data(), 1, 0, ""));
    EXPECT_EQ(c.path, t.path);
    EXPECT_EQ(c.cutName, std::string(name.data()));
  }
}

// The path is dir.size() + 1 + (115 − dir.size()) + 11 = 127 characters. SYSTEMX adds one more, so
// its 128-character path is refused and leaves path empty.
TEST_F(DbfTableTest, PathLongerThan127CharactersIsRefused) {
  // data directory + "\" + sub + "\SYSTEM.DBF" is exactly 127 characters.
  std::string sub(115 - dir.size(), 'D');
  std::filesystem::create_directories(file(sub));
  makeGuests(sub + "/SYSTEM.DBF", 1);
  makeGuests(sub + "/SYSTEMX.DBF", 1);
  DbfTable fits, tooLong;
  EXPECT_EQ(1, openTable(fits, sub + "\\SYSTEM"));
  EXPECT_EQ(127u, std::strlen(fits.path));
  EXPECT_EQ(0, openTable(tooLong, sub + "\\SYSTEMX"));
  EXPECT_STREQ("", tooLong.path);
  EXPECT_EQ(0, openTable(tooLong, std::string(200, 'A')));
}

// In mode 0 the file is removed and open returns 0 without keeping a handle.
TEST_F(DbfTableTest, ModeZeroDeletesTheNamedFileAndFails) {
  makeGuests("DBF1A2B.tmp", 3);
  std::string name = dir + "\\DBF1A2B.tmp";
  DbfTable t;
  EXPECT_EQ(0, t.open(name.data(), 0, 0, ""));
  EXPECT_FALSE(dbftest::exists(file("DBF1A2B.tmp")));
  EXPECT_EQ(platform::kInvalidFile, t.file);
}

// A path of 295 is below the 296-byte minimum that includes the 263-byte backlink area. 0x8000 is
// negative when read as a signed 16-bit value. A record length of 25 is one short of 1 + 25. A
// refused table keeps zero counts and null fields.
TEST_F(DbfTableTest, HeaderSetsCountsAndGuardsRefuseUnaddressableTables) {
  std::string good = tableBytes(kGuestFields, guests(4));
  // Returns a copy of the good table with size little-endian bytes at offset at replaced by v.
  auto patched = [&](size_t at, uint64_t v, int size) {
    std::string s = good;
    dbftest::putLe(s, at, v, size);
    return s;
  };
  // The displacement case patches the third descriptor: it starts at 32 + 64, and its displacement
  // is at +12.
  struct {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"three fields", good, 1},
      {"dBase III header (295)", patched(8, 295, 2), 0},
      {"header length above 32767 (negative)", patched(8, 0x8000, 2), 0},
      {"record length 0", patched(10, 0, 2), 0},
      {"record length shorter than the fields", patched(10, 25, 2), 0},
      {"displacement past the record", patched(32 + 32 * 2 + 12, 0xFFFFFFF0u, 4), 0},
      {"file ends inside the descriptors", good.substr(0, 80), 0},
      {"file shorter than the header", good.substr(0, 20), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(file("T.DBF"), c.bytes);
    DbfTable t;
    ASSERT_EQ(c.result, openTable(t, "T"));
    if (c.result) {
      EXPECT_EQ(392, t.headerLength);
      EXPECT_EQ(3u, t.fieldCount);
      EXPECT_EQ(26, t.recordLength);
      EXPECT_EQ(4u, t.recordCount);
    } else {
      EXPECT_EQ(0u, t.recordCount);
      EXPECT_EQ(0u, t.fieldCount);
      EXPECT_EQ(nullptr, t.fields);
    }
  }
}

// readField copies the field's bytes untrimmed and adds a NUL. Field names must match exactly,
// with case and length. The offsets count the deletion byte, so IE is at 1, FH at 1 + 12 = 13 and
// RS at 13 + 10 = 23.
TEST_F(DbfTableTest, ReadFieldKeepsBlanksAndMatchesNamesExactly) {
  makeGuests("DJKU.DBF", 2);
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "DJKU"));
  char out[64];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(1, t.readField(out, "IE", 1));
  EXPECT_EQ(std::string("GUEST1      ", 13), std::string(out, 13));  // 12 bytes and a NUL
  EXPECT_EQ(12, t.lastFieldWidth);
  EXPECT_EQ(1, t.lastFieldOffset);
  ASSERT_EQ(1, t.readField(out, "RS", 2));
  EXPECT_STREQ("2  ", out);
  EXPECT_EQ(23, t.lastFieldOffset);
  int offset = -5, width = -5;
  for (const char* name : {"ie", "I", "IEX", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, t.readField(out, name, 1));
    // A failed findField leaves both outputs untouched, so they stay at -5.
    EXPECT_FALSE(t.findField(name, &offset, &width));
  }
  EXPECT_EQ(-5, offset);
  EXPECT_EQ(-5, width);
  EXPECT_TRUE(t.findField("FH", &offset, &width));
  EXPECT_EQ(13, offset);
  EXPECT_EQ(10, width);
  EXPECT_EQ(0, t.readField(out, "IE", 3));  // past the end of the file
  EXPECT_EQ(0, t.readField(out, "IE", 0));  // records count from 1
}

// A shorter value overwrites only its own bytes, and a longer one is cut to the width.
TEST_F(DbfTableTest, WriteFieldReplacesOnlyTheValuesBytes) {
  std::string before = tableBytes({{"ZDH", 'C', 10}}, {{"ABCDEFGHIJ"}, {"0123456789"}});
  writeFile(file("SYSTEM.DBF"), before);
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "SYSTEM", 1));
  EXPECT_EQ(1, t.writeField("1234567", "ZDH", 1));
  EXPECT_EQ(1, t.writeField("LONGER THAN TEN", "ZDH", 2));  // cut to the width
  // A lowercase name and record 0 are refused, and the file stays unchanged.
  EXPECT_EQ(0, t.writeField("1", "zdh", 1));
  EXPECT_EQ(0, t.writeField("1", "ZDH", 0));
  std::string expected = before;
  // Record 1 starts at 296 + 32 = 328 and record 2 at 328 + 11, each after its deletion byte.
  expected.replace(296 + 32 + 1, 10, "1234567HIJ");
  expected.replace(296 + 32 + 11 + 1, 10, "LONGER THA");
  EXPECT_EQ(expected, readFile(file("SYSTEM.DBF")));

  DbfTable readOnly;
  makeGuests("KFKU.DBF", 1);
  ASSERT_EQ(1, openTable(readOnly, "KFKU.DBF"));
  EXPECT_EQ(0, readOnly.writeField("X", "IE", 1));  // no write access
}

// Once a writable open holds the file, any further open fails, for reading or for writing.
TEST_F(DbfTableTest, WritableOpenIsExclusive) {
  makeGuests("SYSTEM.DBF", 1);
  DbfTable writer;
  ASSERT_EQ(1, openTable(writer, "SYSTEM", 1));
  DbfTable reader, second;
  EXPECT_EQ(0, openTable(reader, "SYSTEM", 0));
  EXPECT_EQ(0, openTable(second, "SYSTEM", 1));
}

// The 25 field bytes are preceded by a blank deletion byte. They go at 392 + 5 × 26, over the old
// 0x1A, and only the count at offset 4 changes in the header; the flags byte set to 0x01 stays.
TEST_F(DbfTableTest, AppendWritesTheRecordThenTheCount) {
  std::string before = makeGuests("XFKU.DBF", 5, 0x01);
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "XFKU", 1));
  std::string record = "NEWGUEST    NEWROOM   6  ";
  ASSERT_EQ(1, t.appendRecord(record.c_str()));
  EXPECT_EQ(6u, t.recordCount);
  std::string after = readFile(file("XFKU.DBF"));
  EXPECT_EQ(" " + record, after.substr(392 + 5 * 26, 26));
  EXPECT_EQ(6u, static_cast<unsigned char>(after[4]));
  // Nothing else changes: the old end byte is overwritten, none is added, the date stays.
  std::string expected = before.substr(0, 392 + 5 * 26) + " " + record;
  expected[4] = 6;
  EXPECT_EQ(expected, after);

  // Opening again on the same object rereads the count from the file.
  ASSERT_EQ(1, openTable(t, "XFKU"));  // reopened: the count comes from the file
  EXPECT_EQ(6u, t.recordCount);
}

// When either the injected write failure or the short write makes appendRecord return 0, the count
// in memory stays 5. The first 32 header bytes, the count at offset 4 among them, also match the
// original.
TEST_F(DbfTableTest, FailedAppendLeavesCountsAlone) {
  for (int kind : {platform::kFaultWriteFails, platform::kFaultWriteShort}) {
    SCOPED_TRACE(kind);
    std::string before = makeGuests("XFKU.DBF", 5);
    DbfTable t;
    ASSERT_EQ(1, openTable(t, "XFKU", 1));
    platform::injectFileFault("XFKU.DBF", kind, 1);
    EXPECT_EQ(0, t.appendRecord("NEWGUEST    NEWROOM   6  "));
    platform::clearFileFaults();
    EXPECT_EQ(5u, t.recordCount);
    EXPECT_EQ(before.substr(0, 32), readFile(file("XFKU.DBF")).substr(0, 32));
  }
}

// Record 2's deletion byte is at 392 + 26; it is the only byte that changes, and record 0 is
// refused.
TEST_F(DbfTableTest, MarkDeletedWritesOneStar) {
  std::string before = makeGuests("XFKU.DBF", 3);
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "XFKU", 1));
  EXPECT_EQ(1, t.markDeleted(2));
  EXPECT_EQ(0, t.markDeleted(0));
  std::string expected = before;
  expected[392 + 26] = '*';
  EXPECT_EQ(expected, readFile(file("XFKU.DBF")));
}

// readRecord returns the deletion byte and the fields with a NUL. readRecordText writes each field
// followed by '|' and then a NUL, here 3 + 1 + 2 + 1 + 1 = 8 bytes, and returns that count.
TEST_F(DbfTableTest, ReadRecordAndRecordText) {
  writeFile(file("T.DBF"), tableBytes({{"A", 'C', 3}, {"B", 'C', 2}}, {{"AB", "12"}, {"XYZ", "9"}},
                                      0, {false, true}));
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "T"));
  char out[64];
  ASSERT_EQ(1, t.readRecord(out, 2));
  EXPECT_STREQ("*XYZ9 ", out);
  EXPECT_EQ(0, t.readRecord(out, 3));

  std::memset(out, 0x55, sizeof out);
  ASSERT_EQ(8, t.readRecordText(out, 1));  // recordLength 6 + 2 fields
  EXPECT_EQ(std::string("AB |12|\0", 8), std::string(out, 8));
  EXPECT_EQ(0x55, out[8]);  // nothing past the buffer the caller sized
}

// The descriptors are patched to displacements 0 and 10, not 1 and 11. readRecordText still writes
// at most recordLength 18 + 2 = 20 bytes, ending with the NUL at index 19.
TEST_F(DbfTableTest, RecordTextStaysInsideTheBufferForOddLayouts) {
  // Displacements counted without the deletion byte, as some writers store them.
  std::string bytes = tableBytes({{"A1", 'C', 10}, {"A2", 'C', 7}}, {{"0123456789", "ABCDEFG"}});
  // Each descriptor's displacement is at offset 12 within it; the first descriptor starts at 32
  // and the second at 64.
  dbftest::putLe(bytes, 32 + 12, 0, 4);
  dbftest::putLe(bytes, 64 + 12, 10, 4);
  writeFile(file("ODD.DBF"), bytes);
  DbfTable t;
  ASSERT_EQ(1, openTable(t, "ODD"));
  char out[32];
  std::memset(out, 0x55, sizeof out);
  ASSERT_EQ(20, t.readRecordText(out, 1));
  EXPECT_EQ(0, out[19]);
  EXPECT_EQ(0x55, out[20]);
  char field[16];
  ASSERT_EQ(1, t.readField(field, "A1", 1));
  // Displacement 0 starts at the deletion byte, so A1 reads a blank followed by nine of its
  // digits.
  EXPECT_STREQ(" 012345678", field);  // the bytes at the stated displacement
}

// A ".tmp" table is removed when it is released, whether by opening another table on the same
// object or when the object leaves scope. A ".DBF" table is kept.
TEST_F(DbfTableTest, TemporaryFilesAreDeletedWhenReleased) {
  std::filesystem::create_directories(file("LOG"));
  makeGuests("LOG/DBF00A1.tmp", 1);
  makeGuests("LOG/DBF00A2.tmp", 1);
  makeGuests("SYSTEM.DBF", 1);
  {
    DbfTable t;
    ASSERT_EQ(1, openTable(t, dir + "\\LOG\\DBF00A1.tmp"));
    ASSERT_EQ(1, openTable(t, dir + "\\LOG\\DBF00A2.tmp"));  // releases the first
    EXPECT_FALSE(dbftest::exists(file("LOG/DBF00A1.tmp")));
    EXPECT_TRUE(dbftest::exists(file("LOG/DBF00A2.tmp")));
    DbfTable system;
    ASSERT_EQ(1, openTable(system, "SYSTEM"));
  }
  EXPECT_FALSE(dbftest::exists(file("LOG/DBF00A2.tmp")));
  EXPECT_TRUE(dbftest::exists(file("SYSTEM.DBF")));
}

// The copy gets the 160 bytes of header and descriptors, then 0x0D and 263 zeros, with the count
// and byte 28 set to zero. The object's path names the copy, while the count and reads still come
// from the source.
TEST_F(DbfTableTest, StructureCopyHoldsTheHeaderAndDescriptorsOnly) {
  std::vector<FieldDef> fields = {{"FH", 'C', 6}, {"RQ", 'D', 8}, {"JE", 'N', 9}, {"BZ", 'L', 1}};
  std::vector<std::vector<std::string>> rows(10, {"8001", "20040301", "   12.50", "T"});
  std::string source = tableBytes(fields, rows, 0x03);
  writeFile(file("XFKU.DBF"), source);
  {
    DbfTable t;
    ASSERT_EQ(1, openTable(t, "XFKU", 1, "XFKU2004.DBF"));
    EXPECT_EQ(dir + "\\XFKU2004.DBF", t.path);
    EXPECT_EQ(10u, t.recordCount);
    char out[32];
    EXPECT_EQ(1, t.readField(out, "FH", 10));  // the source stays readable
  }
  std::string copy = readFile(file("XFKU2004.DBF"));
  // 424 = 32 + 4 × 32 + 264.
  ASSERT_EQ(424u, copy.size());  // the header length: 32 + 4 x 32 + 264
  std::string expected = source.substr(0, 160) + '\x0D' + std::string(263, '\0');
  dbftest::putLe(expected, 4, 0, 4);
  // Byte 28 holds the 0x03 that tableBytes wrote from flags; the copy clears it.
  expected[28] = 0;
  EXPECT_EQ(expected, copy);
  EXPECT_EQ(source, readFile(file("XFKU.DBF")));

  // An existing copy is left alone; an empty source makes none.
  writeFile(file("XFKU2004.DBF"), "keep");
  writeFile(file("EMPTY.DBF"), tableBytes(fields, {}));
  DbfTable again, empty;
  EXPECT_EQ(1, openTable(again, "XFKU", 1, "XFKU2004.DBF"));
  EXPECT_EQ(1, openTable(empty, "EMPTY", 1, "EMPTY2004.DBF"));
  EXPECT_EQ("keep", readFile(file("XFKU2004.DBF")));
  EXPECT_FALSE(dbftest::exists(file("EMPTY2004.DBF")));
}

}  // namespace
