// The ODBC calls as the service uses them: conversions of SQLGetData, truncation and NULL
// indicators, fetch and cursor states, row counts, connecting through odbc.ini, and two
// connections working at once on two threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "tests/sql/sql_test_support.h"

namespace {

// Each test gets a fresh folder, a client connected to it, and table t with two rows: '2401001001'
// with 12.5, 2024-03-01, true and a NULL n, then 'X' with -0.25, an empty date, false and 4.
class SqlApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.connected());
    // Checking only against SQL_ERROR also accepts SQL_SUCCESS_WITH_INFO from the setup
    // statements.
    for (const char* sql : {"CREATE TABLE t (bh C(10), je N(10,2), d D, ok L, n N(3,0) NULL)",
                            "INSERT INTO t VALUES ('2401001001', 12.5, {03/01/2024}, .T., NULL)",
                            "INSERT INTO t VALUES ('X', -0.25, {}, .F., 4)"})
      ASSERT_NE(SQL_ERROR, client.run(sql).rc) << sql;
    // The statement handle is taken after the table is filled, and the tests drive it with the raw
    // ODBC calls.
    stmt = client.statement();
  }
  // An ASSERT failure inside this helper returns only from the helper, so a test calling exec goes
  // on after a failed execute or fetch.
  void exec(const char* sql) {
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
  }
  // st is zeroed so that, when stmt has no diagnostic record, the result is an empty string; six
  // bytes hold the five SQLSTATE characters and the terminator.
  std::string state() {
    SQLCHAR st[6] = {0}, msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, st, &native, msg, sizeof msg, &len);
    return (const char*)st;
  }
  sqltest::TempFolder folder;
  sqltest::Client client{folder.path()};
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

TEST_F(SqlApi, CharTruncatesInPiecesAndNullIsEmpty) {
  exec("SELECT bh, n FROM t");
  char buf[5];
  SQLLEN ind = 0;
  std::string whole;
  // bh holds 10 characters and buf takes 4 plus a terminator: the first call reports 10 and gives
  // "2401", the second reports 6 and gives "0010", the third reports 2 and gives "01" with
  // SQL_SUCCESS, and the fourth has nothing left.
  const SQLRETURN expected[] = {SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS,
                                SQL_NO_DATA};
  const SQLLEN lengths[] = {10, 6, 2};
  for (int i = 0; i < 4; i++) {
    SQLRETURN rc = SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
    ASSERT_EQ(expected[i], rc) << i;
    if (rc == SQL_NO_DATA) break;
    EXPECT_EQ(lengths[i], ind);
    if (rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ("01004", state());
    }
    whole += buf;
  }
  EXPECT_EQ("2401001001", whole);
  // buf is filled with 'z' so the check below proves that reading a NULL still writes a
  // terminator.
  memset(buf, 'z', sizeof buf);
  ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &ind));
  EXPECT_EQ(SQL_NULL_DATA, ind);
  EXPECT_EQ('\0', buf[0]);
  SQLCloseCursor(stmt);
}

TEST_F(SqlApi, NumbersDatesAndLogicalsConvert) {
  // Each group here holds one row, so COUNT(*) is 1 in both rows.
  exec("SELECT je, d, ok, COUNT(*) FROM t GROUP BY bh");  // groups in key order: '2401001001' first
  SQLINTEGER i = 0;
  SQLLEN ind = 0;
  // For a fixed-size target such as SQL_C_LONG the buffer length is ignored; dropping the .5 is
  // reported as SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(stmt, 1, SQL_C_LONG, &i, 0, &ind));  // 12.5 -> 12
  EXPECT_EQ(12, i);
  double dbl = 0;
  EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_DOUBLE, &dbl, 0, &ind));
  EXPECT_DOUBLE_EQ(12.5, dbl);
  SQL_DATE_STRUCT date{};
  EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_TYPE_DATE, &date, sizeof date, &ind));
  EXPECT_EQ(2024, date.year);
  EXPECT_EQ(3, date.month);
  EXPECT_EQ(1, date.day);
  // The logical .T. converts to the integer 1.
  EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 3, SQL_C_LONG, &i, 0, &ind));
  EXPECT_EQ(1, i);
  // A numeric column cannot be converted to a date, which fails with SQLSTATE 07006.
  EXPECT_EQ(SQL_ERROR, SQLGetData(stmt, 1, SQL_C_TYPE_DATE, &date, sizeof date, &ind));
  EXPECT_EQ("07006", state());
  // The second row is 'X', whose empty date {} reads back as year, month and day 0.
  ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
  EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 2, SQL_C_TYPE_DATE, &date, sizeof date, &ind));
  EXPECT_EQ(0, date.year);  // the empty date
  EXPECT_EQ(0, date.month);
  EXPECT_EQ(0, date.day);
  char text[32];
  EXPECT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind));
  EXPECT_STREQ("-0.25", text);
  // Past the last row, SQL_NO_DATA repeats, and the cursor stays open until SQLCloseCursor, so
  // only the first close succeeds.
  EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
  EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
  EXPECT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
  EXPECT_EQ(SQL_ERROR, SQLCloseCursor(stmt));
  EXPECT_EQ("24000", state());
}

TEST_F(SqlApi, RowCountsAndStatementsWithoutRows) {
  // Both outputs start at -5, so a call that left them untouched would be seen.
  SQLLEN count = -5;
  SQLSMALLINT cols = -5;
  ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM t", SQL_NTS));
  SQLRowCount(stmt, &count);
  // This driver reports the size of a SELECT's result as its row count.
  EXPECT_EQ(2, count);
  // The SELECT's cursor is closed first, since executing again on a handle with an open cursor is
  // an invalid cursor state.
  SQLCloseCursor(stmt);
  ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(stmt, (SQLCHAR*)"UPDATE t SET n = 1", SQL_NTS));
  SQLRowCount(stmt, &count);
  SQLNumResultCols(stmt, &cols);
  EXPECT_EQ(2, count);
  EXPECT_EQ(0, cols);
  // The UPDATE has no result columns, so fetching from it is an invalid cursor state, 24000.
  EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
  EXPECT_EQ("24000", state());
  // A searched UPDATE or DELETE that finds nothing: SQL_NO_DATA and a count of 0.
  EXPECT_EQ(SQL_NO_DATA, SQLExecDirect(stmt, (SQLCHAR*)"DELETE FROM t WHERE .F.", SQL_NTS));
  SQLRowCount(stmt, &count);
  EXPECT_EQ(0, count);
}

TEST_F(SqlApi, CaseChangesLeaveDoubleByteCharactersAlone) {
  // 0xB0 0x61 is one GBK character whose second byte is the code of 'a'.
  std::string sql =
      "SELECT UPPER('a\xB0\x61z'), LOWER('A\xB0\x61Z'), LEN('\xB0\x61'), LEFT('\xB0\x61x', 2) FROM "
      "t WHERE ok";
  sqltest::Outcome o = client.run(sql);
  ASSERT_EQ(1u, o.rows.size());
  // LEN counts bytes, so the one double-byte character gives 2, and LEFT with 2 keeps it whole.
  EXPECT_EQ((std::vector<std::string>{"A\xB0\x61Z", "a\xB0\x61z", "2", "\xB0\x61"}), o.rows[0]);
  // 0xB0 0x5D is one character whose second byte is ']': it does not end a [...] string.
  o = client.run("SELECT [\xB0\x5D] + 'x' FROM t WHERE ok");
  ASSERT_EQ(1u, o.rows.size()) << o.message;
  EXPECT_EQ("\xB0\x5Dx", o.rows[0][0]);
}

// Some writers leave the 0x0D after the descriptors out and zero the block instead: the
// descriptors end at the first empty name.
TEST(SqlTables, DescriptorsEndingWithoutTerminatorRead) {
  sqltest::TempFolder folder;
  sqltest::Client client(folder.path());
  ASSERT_TRUE(client.connected());
  ASSERT_NE(SQL_ERROR, client.run("CREATE TABLE z (a C(2), b N(3,0))").rc);
  ASSERT_NE(SQL_ERROR, client.run("INSERT INTO z VALUES ('xy', 7)").rc);
  std::string path;
  // The table file is matched by its stem in either case.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().stem() == "z" || entry.path().stem() == "Z") path = entry.path().string();
  }
  ASSERT_FALSE(path.empty());
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The 32-byte header is followed by one 32-byte descriptor per field, so with two fields the
    // 0x0D terminator sits at byte 96.
    file.seekg(32 + 2 * 32);
    ASSERT_EQ(file.get(), 0x0D);
    file.seekp(32 + 2 * 32);
    // The stream is closed at the end of this block, which writes the byte before the query runs.
    file.put('\0');
  }
  sqltest::Outcome all = client.run("SELECT * FROM z");
  ASSERT_EQ(SQL_SUCCESS, all.rc) << all.message;
  ASSERT_EQ(all.names.size(), 2u);
  ASSERT_EQ(all.rows.size(), 1u);
  EXPECT_EQ(all.rows[0][0], "xy");
  EXPECT_EQ(all.rows[0][1], "7");
}

TEST(SqlConnect, DataSourceFromOdbcIni) {
  sqltest::TempFolder data, config;
  // Only the VFP section names a driver; the Other section points at a folder that does not exist.
  std::ofstream(config.path() + "/odbc.ini")
      << "[Other]\nSourceDB=/nowhere\n\n[VFP]\nDriver=engine\nSourceDB = " << data.path() << "\n";
  const char* old = getenv("ODBCSYSINI");
  std::string saved = old ? old : "";
  // ODBCSYSINI points the data-source lookup at the folder holding this odbc.ini; the old value is
  // restored at the end.
  setenv("ODBCSYSINI", config.path().c_str(), 1);
  struct {
    const char* conn;
    bool ok;
  } cases[] = {
      {"DSN=VFP", true},
      {"DSN=vfp;UID=x", true},
      {"DSN=Other", false},
      {"DSN=Missing", false},
      {"SourceDB=/no/such/folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conn);
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, SQL_IS_INTEGER);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR out[512];
    SQLSMALLINT len;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)c.conn, SQL_NTS, out, sizeof out, &len,
                                    SQL_DRIVER_COMPLETE);
    EXPECT_EQ(c.ok, SQL_SUCCEEDED(rc));
    // A failed connect must leave a diagnostic record on the connection handle.
    if (!c.ok) {
      SQLCHAR st[6];
      SQLINTEGER native;
      SQLCHAR msg[256];
      EXPECT_EQ(SQL_SUCCESS,
                SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, st, &native, msg, sizeof msg, &len));
    } else {
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  if (old)
    setenv("ODBCSYSINI", saved.c_str(), 1);
  else
    unsetenv("ODBCSYSINI");
}

TEST(SqlConnect, TwoConnectionsOnTwoThreads) {
  sqltest::TempFolder shared;
  {
    // The setup client lives in its own scope, so its connection is gone before the workers start.
    sqltest::Client setup(shared.path());
    ASSERT_NE(SQL_ERROR, setup.run("CREATE TABLE x (k C(4), v N(6,0))").rc);
    ASSERT_NE(SQL_ERROR, setup.run("INSERT INTO x VALUES ('C', 0)").rc);
  }
  auto worker = [&](const char* key, int* failures) {
    sqltest::Client c(shared.path());
    if (!c.connected()) {
      (*failures)++;
      return;
    }
    for (int i = 0; i < 100; i++) {
      if (c.run(std::string("INSERT INTO x VALUES ('") + key + "', " + std::to_string(i) + ")")
              .rc == SQL_ERROR)
        (*failures)++;
      sqltest::Outcome o =
          c.run(std::string("SELECT COUNT(*), SUM(v) FROM x WHERE k = '") + key + "'");
      // After i+1 inserts under its own key, the thread's count must be i+1, whatever the other
      // thread wrote.
      if (o.rc == SQL_ERROR || o.rows.at(0).at(0) != std::to_string(i + 1)) (*failures)++;
      // Both threads rewrite the same record: no update may be lost.
      if (c.run("UPDATE x SET v = v + 1 WHERE k = 'C'").rc != SQL_SUCCESS) (*failures)++;
    }
  };
  int fa = 0, fb = 0;
  std::thread a(worker, "A", &fa), b(worker, "B", &fb);
  a.join();
  b.join();
  EXPECT_EQ(0, fa);
  EXPECT_EQ(0, fb);
  sqltest::Client check(shared.path());
  sqltest::Outcome o = check.run("SELECT k, COUNT(*), SUM(v) FROM x GROUP BY k");
  // Keys are padded to the C(4) width; each thread inserts 0 to 99, a sum of 4950, and the 200
  // increments of 'C' all count.
  EXPECT_EQ((std::vector<std::vector<std::string>>{
                {"A   ", "100", "4950"}, {"B   ", "100", "4950"}, {"C   ", "1", "200"}}),
            o.rows);
}

}  // namespace

namespace {

// DATE(), TIME() and DATETIME() follow the service clock, its offset included.
TEST(SqlClock, DateAndTimeFollowTheServiceClock) {
  sqltest::TempFolder folder;
  sqltest::Client client(folder.path());
  ASSERT_NE(SQL_ERROR, client.run("CREATE TABLE one (a C(1))").rc);
  ASSERT_NE(SQL_ERROR, client.run("INSERT INTO one VALUES ('x')").rc);
  // Offset mode makes setLocalTime move only the service clock; by the expected values, the fields
  // read as 2025-03-07 14:05:33.
  platform::setClockOffsetMode(true);
  platform::SystemTime set{2025, 3, 0, 7, 14, 5, 33, 0};
  ASSERT_TRUE(platform::setLocalTime(&set));
  sqltest::Outcome o =
      client.run("SELECT DATE(), DTOS(DATE()), LEFT(TIME(), 5), DATETIME() FROM one");
  // Offset mode is switched off before the assertions, so a failed assertion cannot leave it on.
  platform::setClockOffsetMode(false);
  ASSERT_EQ(1u, o.rows.size()) << o.message;
  EXPECT_EQ("2025-03-07", o.rows[0][0]);
  EXPECT_EQ("20250307", o.rows[0][1]);
  EXPECT_EQ("14:05", o.rows[0][2]);
  // Only the prefix up to the minute is checked, because seconds pass while the query runs.
  EXPECT_EQ(0u, o.rows[0][3].find("2025-03-07 14:05:")) << o.rows[0][3];
}

}  // namespace
