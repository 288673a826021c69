// The query export: the file's header, descriptors and records byte for byte, the column-name
// rule, empty and failing queries, and the file read back by DbfTable and by dbfread.
#include "data/db_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "data/db_connection.h"
#include "data/dbf_table.h"
#include "service/request_record.h"
#include "tests/data/db_test_support.h"

namespace {

uint32_t u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint16_t u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               (static_cast<unsigned char>(s[at + 1]) << 8));
}

class DbExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbtest::writeTable(dir.path("GUESTS.DBF"),
                       {{"NAME", 'C', 10, 0},
                        {"DAY", 'D', 8, 0},
                        {"AMT", 'N', 8, 2},
                        {"QTY", 'N', 5, 0},
                        {"FLAG", 'L', 1, 0}},
                       {{"ABC", "20040301", "3.5", "42", "T"},
                        {"张三", "19191231", "12", "-7", "F"},
                        {"X\tY", "19200101", "0.25", "0", " "}});
    ASSERT_EQ(1, dbConnect());
  }
  void TearDown() override { dbDisconnect(); }

  // Exports a query; returns the result and, on success, the file's bytes.
  int16_t exportQuery(const std::string& sql, std::string* bytes = nullptr) {
    memset(&record, 0, sizeof record);
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    int16_t result = dbExportToDbf(&record);
    if (result == 0 && bytes != nullptr) {
      std::string hostPath;
      EXPECT_EQ(0, platform::hostPath(record.text, &hostPath));
      *bytes = dbtest::readFile(hostPath);
    }
    return result;
  }

  dbtest::DataDir dir;
  RequestRecord record;
};

TEST_F(DbExportTest, CharacterAndDateColumnsByteForByte) {
  std::string bytes;
  ASSERT_EQ(0, exportQuery("SELECT NAME,DAY FROM GUESTS", &bytes));
  EXPECT_EQ(0, int(record.status));
  EXPECT_EQ(2, int(record.columnCount));
  EXPECT_EQ(3, int(+record.rowCount));
  EXPECT_EQ(19, int(record.dataLength));
  EXPECT_EQ(360 + 3 * 19, int(+record.byteCount));
  ASSERT_EQ(static_cast<size_t>(+record.byteCount), bytes.size());  // no end byte
  // The file lies in the log folder, named DBF<hex>.tmp.
  std::string path = record.text;
  EXPECT_EQ(0u, path.find(logDirectory));
  EXPECT_NE(std::string::npos, path.find("\\DBF"));
  EXPECT_EQ(".tmp", path.substr(path.size() - 4));

  std::string header("\x30\0\0\0\3\0\0\0\x68\x01\x13\0", 12);
  header += std::string(20, '\0');
  EXPECT_EQ(header, bytes.substr(0, 32));
  std::string name("NAME\0\0\0\0\0\0\0C\1\0\0\0\x0a\0\0\0", 20);
  EXPECT_EQ(name + std::string(12, '\0'), bytes.substr(32, 32));
  // D: displacement 11, width 8; the column size (10) sits in bytes 16-19 before the width
  // overwrites byte 16, so bytes 18 and 19 are zero.
  std::string day("DAY\0\0\0\0\0\0\0\0D\x0b\0\0\0\x08\0\0\0", 20);
  EXPECT_EQ(day + std::string(12, '\0'), bytes.substr(64, 32));
  EXPECT_EQ("\x0D" + std::string(263, '\0'), bytes.substr(96, 264));
  // Dates of 1920 and later as eight digits, earlier ones blank; control bytes pass as stored.
  EXPECT_EQ(" ABC       20040301", bytes.substr(360, 19));
  EXPECT_EQ(std::string(" 张三      ") + "        ", bytes.substr(379, 19));
  EXPECT_EQ(" X\tY       19200101", bytes.substr(398, 19));
}

TEST_F(DbExportTest, NumericLogicalAndNullFields) {
  std::string bytes;
  ASSERT_EQ(0, exportQuery("SELECT AMT,QTY,FLAG FROM GUESTS", &bytes));
  // N(8,2): size 6, width 8; N(5,0): size 4, width 5; L: width 1.
  EXPECT_EQ(1 + 8 + 5 + 1, int(record.dataLength));
  static const struct {
    size_t descriptor;
    char type;
    int displacement, width, decimals;
  } fields[] = {{32, 'N', 1, 8, 2}, {64, 'N', 9, 5, 0}, {96, 'L', 14, 1, 0}};
  for (const auto& f : fields) {
    EXPECT_EQ(f.type, bytes[f.descriptor + 11]);
    EXPECT_EQ(static_cast<uint32_t>(f.displacement), u32(bytes, f.descriptor + 12));
    EXPECT_EQ(f.width, static_cast<unsigned char>(bytes[f.descriptor + 16]));
    EXPECT_EQ(f.decimals, bytes[f.descriptor + 17]);
  }
  size_t records = 32 * 3 + 296;
  // Values left-aligned, two decimals, then zero bytes up to the field's end.
  EXPECT_EQ(std::string(" 3.50\0\0\0\0"
                        "42\0\0\0"
                        "T",
                        15),
            bytes.substr(records, 15));
  EXPECT_EQ(std::string(" 12.00\0\0\0"
                        "-7\0\0\0"
                        "F",
                        15),
            bytes.substr(records + 15, 15));
  EXPECT_EQ(std::string(" 0.25\0\0\0\0"
                        "0\0\0\0\0"
                        "F",
                        15),
            bytes.substr(records + 30, 15));

  // A NULL (the sum over no rows) leaves its field zero-filled.
  ASSERT_EQ(0, exportQuery("SELECT SUM(AMT) FROM GUESTS WHERE .F.", &bytes));
  ASSERT_EQ(1, int(+record.rowCount));
  int width = static_cast<unsigned char>(bytes[32 + 16]);
  EXPECT_EQ(" " + std::string(width, '\0'), bytes.substr(32 + 296, 1 + width));
}

TEST_F(DbExportTest, AggregateNamesLoseTheirPrefix) {
  std::string bytes;
  ASSERT_EQ(0, exportQuery("SELECT SUM(AMT),AVG(AMT) AS avg_fje,COUNT(*) AS cnt_xfje,"
                           "MAX(AMT) AS max_xfje,MIN(NAME) AS a_b FROM GUESTS",
                           &bytes));
  const char* expected[] = {"AMT", "FJE", "CNT_XFJE", "MAX_XFJE", "A_B"};
  ASSERT_EQ(5, int(record.columnCount));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(std::string(expected[i]), std::string(bytes.c_str() + 32 + 32 * i));
  }
  ASSERT_EQ(0, exportQuery("SELECT SUM(AMT) AS sum_xfje FROM GUESTS", &bytes));
  EXPECT_EQ("XFJE", std::string(bytes.c_str() + 32));
  // Names longer than ten characters are cut; the name area keeps its NUL.
  ASSERT_EQ(0, exportQuery("SELECT NAME AS abcdefghijklmn FROM GUESTS", &bytes));
  EXPECT_EQ(std::string("ABCDEFGHIJ\0", 11), bytes.substr(32, 11));
}

TEST_F(DbExportTest, EmptyResultIsHeaderOnly) {
  std::string bytes;
  ASSERT_EQ(0, exportQuery("SELECT * FROM GUESTS WHERE .F.=.T.", &bytes));
  EXPECT_EQ(0, int(+record.rowCount));
  EXPECT_EQ(5, int(record.columnCount));
  EXPECT_EQ(32u * 5 + 296, bytes.size());
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), int(+record.byteCount));
  EXPECT_EQ(0u, u32(bytes, 4));
  EXPECT_EQ(32 * 5 + 296, u16(bytes, 8));
  // A statement without a result set: no fields, no records, the fetch error ends the loop.
  ASSERT_EQ(0, exportQuery("UPDATE GUESTS SET QTY=QTY WHERE QTY=42", &bytes));
  EXPECT_EQ(0, int(record.columnCount));
  EXPECT_EQ(0, int(+record.rowCount));
  EXPECT_EQ(296u, bytes.size());
}

TEST_F(DbExportTest, FailuresMakeNoUsableFile) {
  // A failing query: -1, the diagnostic line in text, no file.
  memset(&record, 0, sizeof record);
  snprintf(record.text, sizeof record.text, "SELECT NOPE FROM GUESTS");
  EXPECT_EQ(-1, dbExportToDbf(&record));
  EXPECT_EQ(0u, std::string(record.text).find("错误:42S22:806,"));
  EXPECT_TRUE(dir.exportFiles().empty());
  // No log folder to create the file in: -2, the cursor closed for the next statement.
  std::filesystem::remove_all(dir.root() + "/LOG");
  memset(&record, 0, sizeof record);
  snprintf(record.text, sizeof record.text, "SELECT NAME FROM GUESTS");
  EXPECT_EQ(-2, dbExportToDbf(&record));
  EXPECT_EQ(-2, int(record.status));
  std::filesystem::create_directories(dir.root() + "/LOG");
  std::string bytes;
  EXPECT_EQ(0, exportQuery("SELECT NAME FROM GUESTS", &bytes));
}

TEST_F(DbExportTest, ReadBackByDbfTableAndDbfread) {
  ASSERT_EQ(0, exportQuery("SELECT NAME,DAY,AMT,QTY,FLAG FROM GUESTS ORDER BY NAME"));
  std::string hostPath;
  ASSERT_EQ(0, platform::hostPath(record.text, &hostPath));

  // dbfread is told the one habit of these files it does not know: a value ends at its first
  // zero byte.
  std::string script =
      "import sys, dbfread\n"
      "class Parser(dbfread.FieldParser):\n"
      "    def parse(self, field, data):\n"
      "        data = data.split(b'\\0', 1)[0]\n"
      "        return super().parse(field, data) if data else None\n"
      "t = dbfread.DBF(sys.argv[1], encoding='gbk', parserclass=Parser)\n"
      "for r in t:\n"
      "    print('|'.join(str(v).rstrip() for v in r.values()))\n";
  dbtest::writeFile(dir.path("read.py"), script);
  std::string out = dir.path("read.out");
  std::string command =
      "/usr/bin/python3 " + dir.path("read.py") + " '" + hostPath + "' > " + out + " 2>&1";
  ASSERT_EQ(0, std::system(command.c_str())) << dbtest::readFile(out);
  std::string dbfreadText = dbtest::readFile(out);
  EXPECT_NE(std::string::npos, dbfreadText.find("ABC|2004-03-01|3.5|42|True")) << dbfreadText;
  EXPECT_NE(std::string::npos, dbfreadText.find("|1920-01-01|0.25|0|False")) << dbfreadText;

  DbfTable table;
  char name[sizeof record.text + 1];
  snprintf(name, sizeof name, "%s", record.text);
  ASSERT_EQ(1, table.open(name, +record.rowCount, 0, ""));
  EXPECT_EQ(static_cast<uint32_t>(record.columnCount), table.fieldCount);
  EXPECT_EQ(static_cast<uint32_t>(+record.rowCount), table.recordCount);
  EXPECT_EQ(int(record.dataLength), table.recordLength);
  char value[64];
  ASSERT_EQ(1, table.readField(value, "NAME", 1));
  EXPECT_STREQ("ABC       ", value);
  ASSERT_EQ(1, table.readField(value, "AMT", 1));
  EXPECT_STREQ("3.50", value);
  ASSERT_EQ(1, table.readField(value, "DAY", 1));
  EXPECT_STREQ("20040301", value);
}

}  // namespace
