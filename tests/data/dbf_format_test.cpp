// Tables written by dbfCreateTable and DbfWriter, read back by an independent reader
// (Python's dbfread) and checked byte by byte where the layout is fixed.
#include "data/dbf_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fault.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

// Prints fields, live records (non-ASCII as \u escapes) and the deleted count of a table.
const char* kDumpScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='gbk', char_decode_errors='strict', load=True)
for f in t.fields:
    print('F %s %s %d %d' % (f.name, f.type, f.length, f.decimal_count))
for r in t.records:
    print('R ' + '|'.join(ascii(v) for v in r.values()))
print('D %d' % len(t.deleted))
)PY";

// Each test gets its own temporary directory, named from gtest's random seed and the test's name,
// and made the confinement root for the platform file layer. TearDown clears injected file faults
// before removing the directory, so a fault left by a test that stopped at a failed ASSERT cannot
// reach the next test.
class DbfFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("dbf_format_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same seed and test name is removed first, so a
    // test never sees old tables.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::setConfinementRoot(dir_.c_str());
  }
  void TearDown() override {
    platform::clearFileFaults();
    fs::remove_all(dir_);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Reads the whole file as bytes. Every layout check below indexes into this string.
  std::string readBytes(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs the dump script on a table; returns its output, or "" when it failed.
  std::string dump(const char* name) const {
    fs::path script = dir_ / "dump.py", out = dir_ / "dump.out";
    std::ofstream(script) << kDumpScript;
    // The script's stderr joins its output, so a Python traceback shows in the EXPECT_EQ message.
    // On a non-zero exit the caller gets "", so its own comparison fails too.
    std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + path(name) + "' > '" +
                      out.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(rc, 0) << s.str();
    return rc == 0 ? s.str() : std::string();
  }

  fs::path dir_;
};

// These read little-endian values: u16 puts the first byte low, and u32 joins two u16 halves. For
// example, bytes 01 02 03 04 give 0x04030201.
uint16_t u16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(const std::string& b, size_t at) {
  return u16(b, at) | uint32_t(u16(b, at + 2)) << 16;
}

// Holds one field of each type, two of them nullable. Widths given as 0 or 99 for fixed-width
// types come back as the type's own width in the dump (D 0 becomes 8, I 99 becomes 4). The
// lower-case "name" comes back as NAME.
const DbfFieldSpec kAllTypes[] = {
    {"name", 'C', 12, 0, false}, {"AMOUNT", 'N', 10, 2, true}, {"RATE", 'F', 6, 3, false},
    {"DAY", 'D', 0, 0, false},   {"OK", 'L', 0, 0, false},     {"COUNT", 'I', 99, 0, true},
    {"REAL", 'B', 0, 2, false},  {"PRICE", 'Y', 0, 0, false},  {"STAMP", 'T', 0, 0, false},
    {"NOTES", 'M', 0, 0, false},
};

TEST_F(DbfFormatTest, EmptyTableHasTheFreeTableLayout) {
  ASSERT_EQ(dbfCreateTable(path("ALL.DBF").c_str(), kAllTypes, 10), 0);
  std::string b = readBytes("ALL.DBF");
  const int fields = 11;  // ten and _NullFlags
  // The header is 32 bytes, then 11 descriptors of 32 bytes, then 264 bytes (the 0x0D terminator
  // and 263 zeros): 648 in all. With no records, the file is that plus the 0x1A end byte.
  const int headerLength = 32 + 32 * fields + 264;
  ASSERT_EQ(b.size(), size_t(headerLength + 1));
  EXPECT_EQ(uint8_t(b[0]), 0x30);
  EXPECT_EQ(u32(b, 4), 0u);
  EXPECT_EQ(u16(b, 8), headerLength);
  // The record length counts the deletion flag, then the ten widths 12, 10, 6, 8, 1, 4, 8, 8, 8
  // and 4, then one byte of _NullFlags, giving 71.
  EXPECT_EQ(u16(b, 10), 1 + 12 + 10 + 6 + 8 + 1 + 4 + 8 + 8 + 8 + 4 + 1);
  EXPECT_EQ(uint8_t(b[28]), 0x02);  // memo
  EXPECT_EQ(uint8_t(b[29]), kDbfCodePageGbk);
  EXPECT_EQ(b[32 + 32 * fields], 0x0D);
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(b.substr(32 + 32 * fields + 1, 263), std::string(263, '\0'));
  // Nullable fields carry 0x02; the hidden field is a system field.
  EXPECT_EQ(uint8_t(b[32 + 32 * 1 + 18]) & 0x02, 0x02);
  EXPECT_EQ(uint8_t(b[32 + 32 * 0 + 18]) & 0x02, 0x00);
  EXPECT_EQ(b.substr(32 + 32 * 10, 11), std::string("_NullFlags\0", 11));
  EXPECT_EQ(uint8_t(b[32 + 32 * 10 + 18]), 0x05);
  EXPECT_TRUE(fs::exists(dir_ / "ALL.FPT"));

  EXPECT_EQ(dump("ALL.DBF"),
            "F NAME C 12 0\nF AMOUNT N 10 2\nF RATE F 6 3\nF DAY D 8 0\nF OK L 1 0\n"
            "F COUNT I 4 0\nF REAL B 8 2\nF PRICE Y 8 4\nF STAMP T 8 0\nF NOTES M 4 0\n"
            "F _NullFlags 0 1 0\nD 0\n");
}

// Each bad definition must return -1 and leave no file. The "no fields" case reuses badType with a
// count of 0, so only the count is tested there. The duplicate case shows that names are compared
// without regard to case.
TEST_F(DbfFormatTest, RejectsInvalidTables) {
  const DbfFieldSpec tooLongName[] = {{"ABCDEFGHIJK", 'C', 5, 0, false}};
  const DbfFieldSpec badType[] = {{"A", 'X', 5, 0, false}};
  const DbfFieldSpec wideChar[] = {{"A", 'C', 255, 0, false}};
  const DbfFieldSpec zeroChar[] = {{"A", 'C', 0, 0, false}};
  const DbfFieldSpec wideNumber[] = {{"A", 'N', 21, 0, false}};
  const DbfFieldSpec tooManyDecimals[] = {{"A", 'N', 5, 4, false}};
  const DbfFieldSpec duplicate[] = {{"A", 'C', 5, 0, false}, {"a", 'N', 5, 0, false}};
  const DbfFieldSpec emptyName[] = {{"", 'C', 5, 0, false}};
  const DbfFieldSpec digitFirst[] = {{"1A", 'C', 5, 0, false}};
  static const struct {
    const char* label;
    const DbfFieldSpec* fields;
    int count;
  } cases[] = {
      {"name over 10 characters", tooLongName, 1},
      {"unknown type", badType, 1},
      {"C wider than 254", wideChar, 1},
      {"C of width 0", zeroChar, 1},
      {"N wider than 20", wideNumber, 1},
      {"decimals leave no room", tooManyDecimals, 1},
      {"duplicate name", duplicate, 2},
      {"empty name", emptyName, 1},
      {"name starting with a digit", digitFirst, 1},
      {"no fields", badType, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dbfCreateTable(path("BAD.DBF").c_str(), c.fields, c.count), -1) << c.label;
    EXPECT_FALSE(fs::exists(dir_ / "BAD.DBF")) << c.label;
  }
  // Creating over an existing table must fail and leave its bytes as they were.
  ASSERT_EQ(dbfCreateTable(path("ONE.DBF").c_str(), kAllTypes, 1), 0);
  std::string before = readBytes("ONE.DBF");
  EXPECT_EQ(dbfCreateTable(path("ONE.DBF").c_str(), kAllTypes, 2), -1) << "existing file";
  EXPECT_EQ(readBytes("ONE.DBF"), before);
}

TEST_F(DbfFormatTest, WriterAppendsRecordsThatReadBack) {
  const DbfFieldSpec fields[] = {
      {"XM", 'C', 10, 0, false}, {"JE", 'N', 8, 2, false}, {"RQ", 'D', 0, 0, false},
      {"OK", 'L', 0, 0, false},  {"N", 'I', 0, 0, false},
  };
  DbfWriter w;
  ASSERT_EQ(w.create(path("W.DBF").c_str(), fields, 5), 0);
  // The record is 32 bytes: the deletion flag, then 31 bytes of values, which is the size of rec.
  ASSERT_EQ(w.recordLength(), 1 + 10 + 8 + 8 + 1 + 4);
  // Enough records to pass through several buffer flushes.
  const int count = 70000;
  char rec[31];
  for (int i = 0; i < count; ++i) {
    std::snprintf(rec, sizeof rec, "%-10s%8.2f%08d%c", i == 0 ? "演示酒店" : "guest", i / 100.0,
                  20260101 + i % 28, i % 2 ? 'T' : 'F');
    int32_t n = -i;
    std::memcpy(rec + 27, &n, 4);
    // The second argument is true only for i == 1. This marks the second record deleted, which the
    // '*' check and "D 1" confirm.
    ASSERT_EQ(w.append(rec, i == 1), 0);
  }
  ASSERT_EQ(w.close(), 0);
  EXPECT_EQ(w.append(rec), -1) << "append after close";

  std::string b = readBytes("W.DBF");
  int headerLength = u16(b, 8);
  // The file holds the header, 70000 records of 32 bytes and the end byte.
  ASSERT_EQ(b.size(), size_t(headerLength) + size_t(count) * 32 + 1);
  EXPECT_EQ(u32(b, 4), uint32_t(count));
  EXPECT_EQ(b[headerLength + 32], '*');
  EXPECT_EQ(b.back(), 0x1A);

  std::string out = dump("W.DBF");
  EXPECT_EQ(out.substr(0, out.find("\nR ") + 1),
            "F XM C 10 0\nF JE N 8 2\nF RQ D 8 0\nF OK L 1 0\nF N I 4 0\n");
  EXPECT_NE(out.find("R '\\u6f14\\u793a\\u9152\\u5e97'|0.0|datetime.date(2026, 1, 1)|False|0\n"),
            std::string::npos)
      << out.substr(0, 300);
  // For the last record, i = 69999: 69999 % 28 = 27 gives 2026-01-28, and odd i gives T. "D 1"
  // follows straight after it.
  EXPECT_NE(out.find("R 'guest'|699.99|datetime.date(2026, 1, 28)|True|-69999\nD 1\n"),
            std::string::npos);
}

TEST_F(DbfFormatTest, EmptyWriterLeavesAValidTable) {
  const DbfFieldSpec fields[] = {{"A", 'C', 3, 0, false}};
  {
    DbfWriter w;
    ASSERT_EQ(w.create(path("E.DBF").c_str(), fields, 1), 0);
    DbfWriter again;
    EXPECT_EQ(again.create(path("E.DBF").c_str(), fields, 1), -1);
  }  // closed by the destructor
  // The writer's destructor alone completes the table: a header with one descriptor and the end
  // byte, and no records.
  EXPECT_EQ(readBytes("E.DBF").size(), size_t(kDbfMinHeaderLength + 32 + 1));
  EXPECT_EQ(dump("E.DBF"), "F A C 3 0\nD 0\n");
}

// A disk that refuses writes: creation fails without leaving a file; a writer whose records
// could not all be written reports it and leaves a table that counts only what it holds.
TEST_F(DbfFormatTest, FailedWritesAreReported) {
  const DbfFieldSpec fields[] = {{"A", 'C', 100, 0, false}};
  platform::injectFileFault("H.DBF", platform::kFaultWriteFails, 1);
  EXPECT_EQ(dbfCreateTable(path("H.DBF").c_str(), fields, 1), -1);
  EXPECT_FALSE(fs::exists(dir_ / "H.DBF"));
  platform::clearFileFaults();

  // 30000 records of 101 bytes: two full buffers of about 1 MiB and a rest.
  std::string rec(100, 'x');
  DbfWriter w;
  ASSERT_EQ(w.create(path("S.DBF").c_str(), fields, 1), 0);
  int appended = 0, refused = 0, refusedAt = -1;
  for (int i = 0; i < 30000; ++i) {
    rec[0] = char('0' + i % 10);
    // The short write is set once, at record 20000, after about two million bytes. Only the append
    // that meets it is refused, and its record is absent from the file.
    if (i == 20000) platform::injectFileFault("S.DBF", platform::kFaultWriteShort, 1);
    if (w.append(rec.data()) == 0) {
      ++appended;
    } else {
      ++refused;
      refusedAt = i;
    }
  }
  EXPECT_EQ(refused, 1) << "the append that met the short write";
  EXPECT_EQ(w.close(), 0) << "the short-written records are written again";
  std::string b = readBytes("S.DBF");
  ASSERT_EQ(u32(b, 4), uint32_t(appended));
  ASSERT_EQ(b.size(), size_t(u16(b, 8)) + size_t(appended) * 101 + 1);
  for (int i = 0; i < appended; ++i) {
    // Records after the refused one sit one slot earlier. Their first byte, '0' + i % 10, tells
    // which record each slot holds.
    int expected = i < refusedAt ? i : i + 1;
    ASSERT_EQ(b[size_t(u16(b, 8)) + size_t(i) * 101 + 1], char('0' + expected % 10)) << i;
  }

  // The same writer object is reused after close. The fault set before close makes the final write
  // fail, and the dump must still read a valid table with no records.
  ASSERT_EQ(w.create(path("F.DBF").c_str(), fields, 1), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(w.append(rec.data()), 0);
  platform::injectFileFault("F.DBF", platform::kFaultWriteFails, 1);
  EXPECT_EQ(w.close(), -1);
  EXPECT_EQ(dump("F.DBF"), "F A C 100 0\nD 0\n") << "a valid table without the lost records";
}

}  // namespace
