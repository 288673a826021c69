// DbfTable against files of other writers: Visual FoxPro tables made by python3-dbf and read
// back by python3-dbfread, and the real tables of public DBF libraries in the shared fixtures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/dbf_table.h"
#include "tests/data/dbf_test_util.h"

using dbftest::DataDirTest;
using dbftest::readFile;

namespace {

const char kScript[] = HOTEL_SOURCE_DIR "/tests/data/make_vfp_tables.py";
const char kRealTables[] = HOTEL_SOURCE_DIR "/../shared/fixtures/dbf-real";

std::string hex(const char* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < size; i++) {
    s += digits[static_cast<unsigned char>(bytes[i]) >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// What python3-dbfread reads: (table, live record number, field) -> raw bytes in hex, and
// "COUNT table" -> "records fields".
typedef std::map<std::string, std::string> Reading;

class DbfInteropTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    if (std::system("/usr/bin/python3 -c 'import dbf, dbfread' 2>/dev/null") != 0) {
      GTEST_SKIP() << "python3-dbf and python3-dbfread are not installed";
    }
  }
  // Runs the script with mode and argument; false when it fails.
  bool runScript(const std::string& mode, const std::string& argument, Reading* reading) {
    std::string output = file("reading.txt");
    std::string command = std::string("/usr/bin/python3 '") + kScript + "' " + mode + " '" +
                          argument + "' > '" + output + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::istringstream lines(readFile(output));
    std::string a, b, c, d;
    while (std::getline(lines, a, '\t') && std::getline(lines, b, '\t') &&
           std::getline(lines, c, '\t') && std::getline(lines, d)) {
      if (a == "COUNT")
        (*reading)["COUNT " + b] = c + " " + d;
      else
        (*reading)[a + " " + b + " " + c] = d;
    }
    return true;
  }
  int openTable(DbfTable& t, std::string name, int writable, const char* copy = "") {
    return t.open(name.data(), 1, writable, copy);
  }
};

TEST_F(DbfInteropTest, TablesOfAnotherWriterReadFieldByField) {
  Reading reading;
  ASSERT_TRUE(runScript("make", dir, &reading));
  for (const char* table : {"GUEST.DBF", "ROOMS.DBF"}) {
    SCOPED_TRACE(table);
    DbfTable t;
    ASSERT_EQ(1, openTable(t, table, 0));
    EXPECT_EQ(std::to_string(t.recordCount) + " " + std::to_string(t.fieldCount),
              reading[std::string("COUNT ") + table]);
    for (uint32_t n = 1; n <= t.recordCount; n++) {
      for (uint32_t i = 0; i < t.fieldCount; i++) {
        char out[256];
        ASSERT_EQ(1, t.readField(out, t.fields[i].name, n));
        EXPECT_EQ(reading[std::string(table) + " " + std::to_string(n) + " " + t.fields[i].name],
                  hex(out, t.fields[i].width))
            << "record " << n << " field " << t.fields[i].name;
      }
    }
  }
  // The values the script wrote come back as literals of the same values.
  DbfTable guest;
  ASSERT_EQ(1, openTable(guest, "GUEST", 0));
  const char* statements[] = {
      "INSERT INTO ARCH VALUES ('张三',   12.50,{03/01/2004},.T. ,'东楼 8001 号房')",
      "INSERT INTO ARCH VALUES (\"O'BRIEN\",   -3.00,{  /  /    },.F. ,'')",
  };
  for (uint32_t n = 1; n <= 2; n++) {
    char record[128], out[512];
    ASSERT_EQ(1, guest.readRecord(record, n));
    guest.buildInsert(out, sizeof out, record, "ARCH");
    EXPECT_STREQ(statements[n - 1], out);
  }
}

TEST_F(DbfInteropTest, WritesAreReadBackByAnotherReader) {
  Reading before, after, copy;
  ASSERT_TRUE(runScript("make", dir, &before));
  {
    DbfTable t;
    ASSERT_EQ(1, openTable(t, "GUEST", 1));
    std::string record = std::string("王小明      ") + "  188.00" + "20261212" + "T";
    record += std::string("西楼") + std::string(36, ' ');
    ASSERT_EQ(1, t.appendRecord(record.c_str()));
    ASSERT_EQ(1, t.writeField("8002", "ROOM", 1));
    ASSERT_EQ(1, t.markDeleted(2));
    DbfTable rooms;
    ASSERT_EQ(1, openTable(rooms, "ROOMS", 1, "ROOMS2026.DBF"));
  }
  ASSERT_TRUE(runScript("dump", file("GUEST.DBF"), &after));
  EXPECT_EQ("3 5", after["COUNT GUEST.DBF"]);  // records 1, 3 and the new one are live
  std::string room = before["GUEST.DBF 1 ROOM"];
  EXPECT_EQ(hex("8002", 4) + room.substr(8), after["GUEST.DBF 1 ROOM"]);
  EXPECT_EQ(before["GUEST.DBF 3 NAME"], after["GUEST.DBF 2 NAME"]);
  EXPECT_EQ(hex("王小明      ", 12), after["GUEST.DBF 3 NAME"]);
  EXPECT_EQ(hex("  188.00", 8), after["GUEST.DBF 3 RATE"]);
  EXPECT_EQ(hex("T", 1), after["GUEST.DBF 3 PAID"]);

  ASSERT_TRUE(runScript("dump", file("ROOMS2026.DBF"), &copy));
  EXPECT_EQ("0 5", copy["COUNT ROOMS2026.DBF"]);
}

// Every Visual FoxPro table of the real fixtures opens and gives back each field as the bytes
// the file holds at its address; tables without the backlink area are refused.
TEST_F(DbfInteropTest, RealTablesOfPublicLibraries) {
  int opened = 0, refused = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kRealTables)) {
    std::string source = entry.path().string();
    std::string extension = entry.path().extension().string();
    if (extension != ".dbf" && extension != ".DBF") continue;
    SCOPED_TRACE(source);
    // Flat copy; a blank would cut the name, so none is kept.
    std::string name =
        entry.path().parent_path().filename().string() + "_" + entry.path().filename().string();
    for (char& c : name) c = c == ' ' ? '_' : c;
    std::filesystem::copy_file(entry.path(), file(name));
    const std::string bytes = readFile(file(name));
    int16_t headerLength = static_cast<int16_t>(uint8_t(bytes[8]) | uint8_t(bytes[9]) << 8);

    DbfTable t;
    if (headerLength < 296) {
      EXPECT_EQ(0, openTable(t, dir + "/" + name, 0));
      refused++;
      continue;
    }
    ASSERT_EQ(1, openTable(t, dir + "/" + name, 0));
    opened++;
    EXPECT_EQ(uint32_t(headerLength - 296) / 32, t.fieldCount);
    std::vector<char> record(t.recordLength + 1), text(t.recordLength + t.fieldCount + 16);
    std::vector<char> statement(513);
    for (uint32_t n = 1; n <= t.recordCount; n++) {
      size_t start = size_t(t.headerLength) + size_t(n - 1) * t.recordLength;
      for (uint32_t i = 0; i < t.fieldCount; i++) {
        const DbfFieldDescriptor& f = t.fields[i];
        char out[256];
        ASSERT_EQ(1, t.readField(out, f.name, n)) << f.name;
        ASSERT_EQ(bytes.substr(start + f.displacement, f.width), std::string(out, f.width))
            << "record " << n << " field " << f.name;
      }
      ASSERT_EQ(1, t.readRecord(record.data(), n));
      ASSERT_EQ(bytes.substr(start, t.recordLength), std::string(record.data(), t.recordLength));
      // The text form and the INSERT stay inside the buffers they are given.
      std::memset(text.data(), 0x55, text.size());
      EXPECT_EQ(int(t.recordLength + t.fieldCount), t.readRecordText(text.data(), n));
      EXPECT_EQ(std::string(16, 0x55), std::string(text.end() - 16, text.end()));
      statement[512] = 0x55;
      int length = t.buildInsert(statement.data(), 512, record.data(), "ARCH");
      EXPECT_EQ(length < 0 ? 0u : size_t(length), std::strlen(statement.data()));
      EXPECT_EQ(0x55, statement[512]);
    }
  }
  EXPECT_EQ(13, opened);
  EXPECT_EQ(2, refused);
}

}  // namespace
