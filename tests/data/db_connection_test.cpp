// The ODBC layer against the SQL engine: the first-row encoding, counts, statement execution
// and the diagnostics of a failing statement, on tables written byte for byte by the test.
#include "data/db_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "service/request_record.h"
#include "tests/data/db_test_support.h"

namespace {

using dbtest::Field;

class DbConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One row per value case; ID picks the row.
    dbtest::writeTable(dir.path("CASES.DBF"),
                       {{"ID", 'N', 2, 0},
                        {"AMT", 'N', 8, 2},
                        {"QTY", 'N', 5, 0},
                        {"FLAG", 'L', 1, 0},
                        {"DAY", 'D', 8, 0},
                        {"NOTE", 'C', 8, 0}},
                       {{"1", "12", "7", "T", "19201231", "A\tB\rC\nD"},
                        {"2", "12.5", "-3", "F", "19210101", "客房"},
                        {"3", "12.50", "0", " ", "        ", "x"},
                        {"4", "3.5", "5", "T", "20040301", "AB"}});
    ASSERT_EQ(1, dbConnect());
  }
  void TearDown() override { dbDisconnect(); }

  // Runs a query with sentinels in the count fields.
  int16_t query(const std::string& sql) {
    memset(&record, 0, sizeof record);
    record.rowCount = 77;
    record.columnCount = 77;
    record.dataLength = 77;
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    return dbQueryFirstRow(&record);
  }
  std::string text() const { return std::string(record.text); }

  dbtest::DataDir dir;
  RequestRecord record;
};

TEST_F(DbConnectionTest, FirstRowOfMixedColumns) {
  ASSERT_EQ(0, query("SELECT LEFT(NOTE,4),AMT,FLAG,DAY FROM CASES WHERE ID=4"));
  EXPECT_EQ("AB  |3.50|T|2004/03/01|", text());
  EXPECT_EQ(23, int(record.dataLength));
  EXPECT_EQ(1, int(+record.rowCount));
  EXPECT_EQ(4, int(record.columnCount));
  EXPECT_EQ(0, int(record.status));
}

TEST_F(DbConnectionTest, EncodesEachKindOfValue) {
  static const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      // Two decimals: 12 -> 12.00, 12.5 -> 12.50, 12.50 unchanged.
      {"SELECT AMT FROM CASES WHERE ID=1", "12.00|"},
      {"SELECT AMT FROM CASES WHERE ID=2", "12.50|"},
      {"SELECT AMT FROM CASES WHERE ID=3", "12.50|"},
      // No decimals: as delivered.
      {"SELECT QTY FROM CASES WHERE ID=2", "-3|"},
      {"SELECT QTY FROM CASES WHERE ID=3", "0|"},
      // Logicals; a blank logical is false.
      {"SELECT FLAG FROM CASES WHERE ID=1", "T|"},
      {"SELECT FLAG FROM CASES WHERE ID=3", "F|"},
      // Dates: 1920 and earlier and the empty date are ten blanks, 1921 is written.
      {"SELECT DAY FROM CASES WHERE ID=1", "          |"},
      {"SELECT DAY FROM CASES WHERE ID=2", "1921/01/01|"},
      {"SELECT DAY FROM CASES WHERE ID=3", "          |"},
      // Tab, CR and LF become blanks; GBK bytes pass; padding blanks are kept.
      {"SELECT NOTE FROM CASES WHERE ID=1", "A B C D |"},
      {"SELECT NOTE FROM CASES WHERE ID=2", "客房    |"},
      {"SELECT NOTE,ID FROM CASES WHERE ID=3", "x       |3|"},
      // A NULL (an aggregate over no rows) is an empty value.
      {"SELECT SUM(AMT) FROM CASES WHERE ID=9", "|"},
      {"SELECT SUM(AMT),COUNT(*) FROM CASES WHERE ID=9", "|0|"},
      // A sum keeps the column's decimals.
      {"SELECT SUM(AMT) FROM CASES WHERE ID<3", "24.50|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    ASSERT_EQ(0, query(c.sql));
    EXPECT_EQ(c.expected, text());
    EXPECT_EQ(static_cast<int>(strlen(c.expected)), int(record.dataLength));
  }
}

TEST_F(DbConnectionTest, NoRowAndManyRows) {
  ASSERT_EQ(0, query("SELECT ID,NOTE,AMT FROM CASES WHERE ID>9"));
  EXPECT_EQ(" |", text());
  EXPECT_EQ(2, int(record.dataLength));
  EXPECT_EQ(0, int(+record.rowCount));
  EXPECT_EQ(3, int(record.columnCount));

  // A statement without a result set: the failing fetch ends the rows.
  ASSERT_EQ(0, query("UPDATE CASES SET QTY=QTY WHERE ID=1"));
  EXPECT_EQ(" |", text());
  EXPECT_EQ(0, int(+record.rowCount));
  EXPECT_EQ(0, int(record.columnCount));

  ASSERT_EQ(0, query("SELECT ID FROM CASES WHERE ID>1 ORDER BY ID DESC"));
  EXPECT_EQ("4|", text());
  EXPECT_EQ(3, int(+record.rowCount));
  EXPECT_EQ(1, int(record.columnCount));
}

TEST_F(DbConnectionTest, LongValuesAndRowsStayInsideText) {
  dbtest::writeTable(dir.path("WIDE.DBF"),
                     {{"A", 'C', 254, 0}, {"B", 'C', 200, 0}, {"C", 'C', 200, 0}},
                     {{std::string(254, 'a'), std::string(200, 'b'), std::string(200, 'c')}});
  // A value longer than its read buffer is cut at the buffer (253 bytes).
  ASSERT_EQ(0, query("SELECT A FROM WIDE"));
  EXPECT_EQ(std::string(253, 'a') + "|", text());
  // Values that would run past the 512 bytes are left out; the encoding stops at the last
  // whole value and the NUL stays inside text.
  ASSERT_EQ(0, query("SELECT B,C,A FROM WIDE"));
  EXPECT_EQ(std::string(200, 'b') + "|" + std::string(200, 'c') + "|", text());
  EXPECT_EQ(402, int(record.dataLength));
  EXPECT_EQ(1, int(+record.rowCount));
}

TEST_F(DbConnectionTest, StatementFillingTheWholeTextIsCutInsideIt) {
  memset(&record, 0, sizeof record);
  memset(record.text, ' ', sizeof record.text);  // no NUL anywhere in text
  const char sql[] = "SELECT COUNT(*) FROM CASES";
  memcpy(record.text, sql, strlen(sql));
  record.rowCount = 99;  // the byte after text must never be read as part of the statement
  ASSERT_EQ(0, dbQueryFirstRow(&record));
  EXPECT_EQ("4|", text());
}

TEST_F(DbConnectionTest, ExecuteCountsRowsUnlessFirstByteIsCOrS) {
  static const struct {
    const char* sql;
    int32_t rowCount;  // 77: left as it was
  } cases[] = {
      {"UPDATE CASES SET QTY=1 WHERE ID<3", 2},
      {"DELETE FROM CASES WHERE ID=4", 1},
      {"INSERT INTO CASES (ID) VALUES (5)", 1},
      {"SELECT * FROM CASES", 77},
      {"CREATE TABLE NEWT (A C(2))", 77},
      {" UPDATE CASES SET QTY=2 WHERE ID=1", 1},  // a leading blank is not skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    memset(&record, 0, sizeof record);
    record.rowCount = 77;
    snprintf(record.text, sizeof record.text, "%s", c.sql);
    ASSERT_EQ(0, dbExecute(&record));
    EXPECT_EQ(0, int(record.status));
    EXPECT_EQ(+c.rowCount, int(+record.rowCount));
    EXPECT_EQ(c.sql, text());
  }
  // A lower-case select is not recognised: SQLRowCount runs and replaces the sentinel.
  memset(&record, 0, sizeof record);
  record.rowCount = 77;
  snprintf(record.text, sizeof record.text, "select * from CASES");
  ASSERT_EQ(0, dbExecute(&record));
  EXPECT_NE(77, int(+record.rowCount));
}

TEST_F(DbConnectionTest, FailingStatementReportsAndLogsDiagnostics) {
  const std::string sql = "SELECT X FROM NOSUCH";
  for (int useExecute = 0; useExecute < 2; ++useExecute) {
    SCOPED_TRACE(useExecute ? "dbExecute" : "dbQueryFirstRow");
    memset(&record, 0, sizeof record);
    record.rowCount = 77, record.columnCount = 77, record.dataLength = 77;
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    EXPECT_EQ(-1, useExecute ? dbExecute(&record) : dbQueryFirstRow(&record));
    EXPECT_EQ(-1, int(record.status));
    EXPECT_EQ(77, int(+record.rowCount));
    EXPECT_EQ(77, int(record.columnCount));
    EXPECT_EQ(77, int(record.dataLength));
    // "错误:" SQLSTATE ":" native "," message
    std::string diagnostic = text();
    EXPECT_EQ(0u, diagnostic.find(std::string("错误:") + "42S02:173,")) << diagnostic;
    EXPECT_NE(std::string::npos, diagnostic.find("does not exist")) << diagnostic;
  }
  std::vector<std::string> log = dir.serviceLogLines();
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(sql, log[0]);
  EXPECT_EQ(0u, log[1].find("错误:42S02:173,"));
  EXPECT_EQ(sql, log[2]);
  // The connection still serves the next statement.
  ASSERT_EQ(0, query("SELECT COUNT(*) FROM CASES"));
  EXPECT_EQ("4|", text());
}

TEST_F(DbConnectionTest, NoDiagnosticRecordKeepsTheStatement) {
  // After a successful statement the handle holds no diagnostic record.
  ASSERT_EQ(0, query("SELECT ID FROM CASES"));
  char text[512];
  snprintf(text, sizeof text, "UPDATE CASES SET QTY=1");
  EXPECT_EQ(-1, dbLogDiagnostics(dbStatementHandle, text));
  EXPECT_STREQ("UPDATE CASES SET QTY=1", text);
  std::vector<std::string> log = dir.serviceLogLines();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("UPDATE CASES SET QTY=1", log[0]);
}

TEST_F(DbConnectionTest, DiagnosticLineCutsTheMessageAt300Bytes) {
  // dbLogDiagnostics formats every record it finds with "%s%s:%d,%.300s".
  std::string longName(400, 'Z');
  memset(&record, 0, sizeof record);
  snprintf(record.text, sizeof record.text, "SELECT %s FROM CASES", longName.c_str());
  EXPECT_EQ(-1, dbQueryFirstRow(&record));
  std::string diagnostic = text();
  size_t comma = diagnostic.find(',');
  ASSERT_NE(std::string::npos, comma);
  EXPECT_EQ(0u, diagnostic.find("错误:42S22:806,"));
  EXPECT_EQ(300u, diagnostic.size() - comma - 1);
}

TEST(DbConnectTest, MissingDataSourceFailsAndLogs) {
  dbtest::DataDir dir;
  dbtest::writeFile(dir.root() + "/odbcini/odbc.ini", "[OTHER]\nSourceDB=/nowhere\n");
  EXPECT_EQ(0, dbConnect());
  EXPECT_EQ(SQL_NULL_HSTMT, dbStatementHandle);
  EXPECT_EQ(SQL_NULL_HDBC, dbConnectionHandle);
  EXPECT_EQ(SQL_NULL_HENV, dbEnvironmentHandle);
  std::vector<std::string> log = dir.serviceLogLines();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("[Microsoft Visual FoxPro Driver] ODBC数据源打开失败,请检查ODBC数据源!", log[0]);
  dbDisconnect();  // harmless after a failed connect
  // Connecting again once the data source exists works.
  dbtest::writeFile(dir.root() + "/odbcini/odbc.ini", "[VFP]\nSourceDB=" + dir.root() + "\n");
  EXPECT_EQ(1, dbConnect());
  dbDisconnect();
}

}  // namespace
