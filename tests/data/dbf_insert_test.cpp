// DbfTable::buildInsert: the literal written for each field type, quoting that loses no
// byte, and the bound of the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/dbf_table.h"
#include "tests/data/dbf_test_util.h"

using dbftest::DataDirTest;
using dbftest::FieldDef;
using dbftest::tableBytes;
using dbftest::writeFile;

namespace {

// Returns v as size little-endian bytes through putLe. For example, le(5, 4) gives 05 00 00 00.
std::string le(uint64_t v, int size) {
  std::string s(size, '\0');
  dbftest::putLe(s, 0, v, size);
  return s;
}

// Copies the double's bit pattern with memcpy and stores it as 8 little-endian bytes, the form
// these tests give B fields.
std::string f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return le(bits, 8);
}

class DbfInsertTest : public DataDirTest {
 protected:
  // Opens a one-record table of the given fields and builds the INSERT of that record.
  std::string build(const std::vector<FieldDef>& fields, const std::vector<std::string>& values,
                    size_t capacity = 512, int* result = nullptr) {
    // The name is a writable array because open takes char* and can cut the name in place, as the
    // table tests check.
    writeFile(file("SRC.DBF"), tableBytes(fields, {values}));
    DbfTable t;
    char name[] = "SRC";
    EXPECT_EQ(1, t.open(name, 1, 0, ""));
    // The extra byte holds the NUL that follows the record.
    std::vector<char> record(t.recordLength + 1);
    EXPECT_EQ(1, t.readRecord(record.data(), 1));
    // Filling with 'x' makes out[capacity] a sentinel that any write past the given capacity would
    // change.
    std::vector<char> out(capacity + 1, 'x');
    int length = t.buildInsert(out.data(), capacity, record.data(), "ARCH");
    if (result) *result = length;
    // With capacity 0 nothing may be written, not even the NUL.
    if (capacity == 0) {
      EXPECT_EQ('x', out[0]);  // not even the NUL fits
      return "";
    }
    EXPECT_EQ(length < 0 ? 0u : size_t(length), std::strlen(out.data()));
    EXPECT_EQ('x', out[capacity]);
    return out.data();
  }
};

// C values keep leading blanks and lose trailing ones. N values are copied as stored unless they
// are blank or not numbers, which give 0. D yyyymmdd becomes {mm/dd/yyyy}, or blanks when
// incomplete. L gives .T. only for T. A C value ends at its first NUL.
TEST_F(DbfInsertTest, TextTypesFollowTheStoredText) {
  std::vector<FieldDef> fields = {{"XM", 'C', 10}, {"JE", 'N', 7}, {"RQ", 'D', 8}, {"BZ", 'L', 1}};
  struct {
    std::vector<std::string> values;
    const char* statement;
  } cases[] = {
      {{"SMITH", "  12.50", "20040301", "T"},
       "INSERT INTO ARCH VALUES ('SMITH',  12.50,{03/01/2004},.T. )"},
      {{"", "", "", ""}, "INSERT INTO ARCH VALUES ('',0,{  /  /    },.F.)"},
      {{"  LEAD", "   -3", "2004030", "F"},
       "INSERT INTO ARCH VALUES ('  LEAD',   -3,{  /  /    },.F. )"},
      {{"张三", "  12.5X", "20041231", "Y"},
       "INSERT INTO ARCH VALUES ('张三',0,{12/31/2004},.F. )"},
      {{"A", "1);DEL 2", "", "T"}, "INSERT INTO ARCH VALUES ('A',0,{  /  /    },.T. )"},
      {{std::string("AB\0CD", 5), "1", "", ""},
       "INSERT INTO ARCH VALUES ('AB',1,{  /  /    },.F.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(c.statement, build(fields, c.values));
  }
}

// The value goes in whichever of ', " or [] it lacks. When it holds all three, it is split into
// pieces joined with +, and each single quote goes inside double quotes.
TEST_F(DbfInsertTest, QuotesInValuesChooseAnotherDelimiter) {
  struct {
    const char* value;
    const char* literal;
  } cases[] = {
      {"O'BRIEN", "\"O'BRIEN\""},          {"SAY \"HI\"", "'SAY \"HI\"'"},
      {"'A' \"B\"", "['A' \"B\"]"},        {"'A' \"B\" [C]", "\"'\"+'A'+\"'\"+' \"B\" [C]'"},
      {"X'\"]'", "'X'+\"'\"+'\"]'+\"'\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(std::string("INSERT INTO ARCH VALUES (") + c.literal + ")",
              build({{"XM", 'C', 20}}, {c.value}));
  }
}

// Y is the 64-bit value over 10000 with four decimals, so -12345678 gives -1234.5678. T is day
// plus milliseconds: 49530000 ms is 13:45:30, and 86399600 ms rounds up to the next midnight. An
// all-zero T gives {/:}.
TEST_F(DbfInsertTest, BinaryTypesBecomeLiterals) {
  std::vector<FieldDef> fields = {{"I", 'I', 4}, {"B", 'B', 8}, {"Y", 'Y', 8},
                                  {"T", 'T', 8}, {"F", 'F', 6}, {"M", 'M', 4}};
  const std::string day = le(2453066, 4);  // 2004-03-01
  struct {
    std::vector<std::string> values;
    const char* literals;
  } cases[] = {
      {{le(uint32_t(-7), 4), f64(12.5), le(uint64_t(-12345678), 8), day + le(49530000, 4), "  1.25",
        "   7"},
       "-7,12.5,-1234.5678,{^2004-03-01 13:45:30},  1.25,''"},
      {{le(0, 4), f64(0.1), le(50000, 8), le(0, 8), "", ""}, "0,0.1,5.0000,{/:},0,''"},
      {{le(2147483647, 4), f64(1e20), le(0, 8), day + le(86399600, 4), "-0.5", ""},
       "2147483647,100000000000000000000,0.0000,{^2004-03-02 00:00:00},-0.5,''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literals);
    EXPECT_EQ(std::string("INSERT INTO ARCH VALUES (") + c.literals + ")", build(fields, c.values));
  }
}

// The _NullFlags field adds no value to the list.
TEST_F(DbfInsertTest, NullFlagsTakeNoValue) {
  EXPECT_EQ("INSERT INTO ARCH VALUES ('A', 1)",
            build({{"XM", 'C', 2}, {"JE", 'N', 2}, {"_NullFlags", '0', 1}}, {"A", " 1", "\x01"}));
}

// The statement is 26 + 255 + 2 = 283 bytes, so it needs capacity 284 to hold its NUL.
TEST_F(DbfInsertTest, BoundedByTheCallersBuffer) {
  const std::string full = "INSERT INTO ARCH VALUES ('" + std::string(254, 'W') + "Z')";
  int result = 0;
  // A whole 255-byte field survives.
  EXPECT_EQ(full, build({{"BZ", 'C', 255}}, {std::string(254, 'W') + "Z"}, 512, &result));
  EXPECT_EQ(int(full.size()), result);
  EXPECT_EQ(full,
            build({{"BZ", 'C', 255}}, {std::string(254, 'W') + "Z"}, full.size() + 1, &result));
  // Any smaller capacity, even 283, which lacks only the NUL, fails as a whole: -1 and an empty
  // string.
  for (size_t capacity : {full.size(), size_t(40), size_t(1), size_t(0)}) {
    SCOPED_TRACE(capacity);
    EXPECT_EQ("", build({{"BZ", 'C', 255}}, {std::string(254, 'W') + "Z"}, capacity, &result));
    EXPECT_EQ(-1, result);
  }
}

// A table never opened gives -1 and still empties the caller's buffer.
TEST_F(DbfInsertTest, ClosedTableBuildsNothing) {
  DbfTable t;
  char out[64] = "stale";
  EXPECT_EQ(-1, t.buildInsert(out, sizeof out, " A", "ARCH"));
  EXPECT_STREQ("", out);
}

}  // namespace
