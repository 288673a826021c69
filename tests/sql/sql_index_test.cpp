// Equality lookups through the index cache give the rows a full scan gives, in the same
// order, and never from an index older than the file: after a write by this process, by
// another process, a deletion, with NULLs and with blanks at the end of a literal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sql/engine.h"
#include "sql/table_index.h"
#include "tests/sql/sql_test_support.h"

namespace {

const int64_t kStillNs = 50 * 1000000LL;  // tests wait 100 ms for a file to count as still

class SqlIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    sql::clearIndexes();
    sql::setIndexLimits(16, kStillNs, 64 << 20);
    exec("CREATE TABLE t (bh C(6), inbh C(6) NULL, n N(4,0), d D)");
    // 400 records: bh cycles through 40 values, inbh through 7 with every 5th NULL, d through
    // the first 11 days of March 2024 and an empty date.
    for (int i = 0; i < 400; i++) {
      std::string inbh = i % 5 == 0 ? "NULL" : "'I" + std::to_string(i % 7) + "'";
      std::string d = i % 12 == 11 ? "{}" : "{03/" + std::to_string(i % 12 + 1) + "/2024}";
      exec("INSERT INTO t (bh, inbh, n, d) VALUES ('K" + std::to_string(i % 40) + "'," + inbh +
           "," + std::to_string(i) + "," + d + ")");
    }
    exec("DELETE FROM t WHERE n = 45");  // a K5 record
    still();
  }
  void TearDown() override { sql::setIndexLimits(50000, 1000000000LL, 256ll << 20); }
  static void still() { platform::sleepMs(100); }

  std::string exec(const std::string& statement) {
    sql::ResultSet rs;
    long long count = 0;
    sql::SqlError error;
    if (sql::executeStatement(folder_.path(), statement, &rs, &count, &error) != 0) {
      ADD_FAILURE() << statement << ": " << error.text;
      return "error";
    }
    std::string out;
    for (size_t r = 0; r < rs.rows; r++) {
      for (size_t c = 0; c < rs.names.size(); c++) {
        const sql::Value& v = rs.row(r)[c];
        out += v.isNull()                 ? "NULL"
               : v.kind == sql::Kind::Str ? std::string(v.str())
                                          : std::to_string(v.i);
        out += c + 1 < rs.names.size() ? "," : ";";
      }
    }
    return out;
  }
  // The statement's rows with the index cache allowed and with every table scanned.
  void expectSameAsScan(const std::string& statement) {
    std::string indexed = exec(statement);
    sql::setIndexLimits(1 << 30, -1, -1);
    std::string scanned = exec(statement);
    sql::setIndexLimits(16, -1, -1);
    EXPECT_EQ(indexed, scanned) << statement;
  }

  sqltest::TempFolder folder_;
};

TEST_F(SqlIndex, LookupsGiveTheRowsOfAScan) {
  const char* statements[] = {
      "SELECT n FROM t WHERE bh = 'K5'",  // one of its records is deleted
      "SELECT n FROM t WHERE bh = 'K5    '",
      "SELECT n FROM t WHERE 'K5 ' = bh .AND. n > 100",
      "SELECT n FROM t WHERE bh = 'K5      X'",  // longer than the field: no record
      "SELECT n, inbh FROM t WHERE inbh = 'I3' .AND. bh = 'K17'",
      "SELECT n FROM t WHERE inbh = 'I0'",  // NULLs hold blank bytes but equal nothing
      "SELECT n FROM t WHERE bh = 'K'",     // a prefix is not equal
      "SELECT SUM(n), COUNT(*) FROM t WHERE bh = 'K7'",
      "SELECT a.n, b.n FROM t AS a, t AS b WHERE a.bh = 'K9' .AND. b.bh = a.bh .AND. b.n < 50",
      "SELECT n FROM t WHERE n IN (SELECT n FROM t WHERE bh = 'K3')",
      "SELECT n FROM t WHERE DTOS(d) = '20240305'",
      "SELECT n FROM t WHERE DTOS(d) = '20240305  ' .AND. bh = 'K4'",
      "SELECT n FROM t WHERE DTOS(d) = '2024030'",
      "SELECT COUNT(*) FROM t WHERE DTOS(d) = ''",  // the empty dates
  };
  uint64_t before = sql::indexBuilds();
  for (const char* s : statements) expectSameAsScan(s);
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K5'"), "5;85;125;165;205;245;285;325;365;");
  EXPECT_EQ(exec("SELECT n FROM t WHERE inbh = 'I0' .AND. n < 50"), "7;14;21;28;42;49;");
  EXPECT_EQ(exec("SELECT n FROM t WHERE DTOS(d) = '20240311' .AND. n < 100"),
            "10;22;34;46;58;70;82;94;");
  // Three fields indexed once each, then reused.
  EXPECT_EQ(sql::indexBuilds() - before, 3u);
}

TEST_F(SqlIndex, AWriteOfThisProcessIsSeenAtOnce) {
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K6'"), "6;46;86;126;166;206;246;286;326;366;");
  exec("UPDATE t SET bh = 'NEW' WHERE n = 86");
  exec("DELETE FROM t WHERE n = 126");
  exec("INSERT INTO t (bh, n) VALUES ('K6', 999)");
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K6'"), "6;46;166;206;246;286;326;366;999;");
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'NEW'"), "86;");
  still();
  uint64_t before = sql::indexBuilds();
  expectSameAsScan("SELECT n FROM t WHERE bh = 'K6'");
  EXPECT_EQ(sql::indexBuilds() - before, 1u);  // the old index was not reused
}

TEST_F(SqlIndex, AWriteOfAnotherProcessIsSeenAtOnce) {
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K8'"), "8;48;88;128;168;208;248;288;328;368;");
  // Another program renames K8 to K9 in place in the first K8 record; the size stays.
  std::string file = folder_.path() + "/t.dbf";
  std::string script =
      "import sys\nf=open(sys.argv[1],'r+b')\nd=f.read()\nhl=d[8]|d[9]<<8\nrl=d[10]|d[11]<<8\n"
      "o=hl+8*rl+1\nassert d[o:o+6]==b'K8    '\nf.seek(o)\nf.write(b'K9    ')\nf.close()\n";
  ASSERT_EQ(setenv("INDEX_TEST_SCRIPT", script.c_str(), 1), 0);
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"$INDEX_TEST_SCRIPT\" '" + file + "'").c_str()), 0);
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K8'"), "48;88;128;168;208;248;288;328;368;");
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K9' .AND. n < 50"), "8;9;49;");
  still();
  expectSameAsScan("SELECT n FROM t WHERE bh = 'K9'");
}

TEST_F(SqlIndex, ACommonValueIsScannedAndATinyCacheStillAnswers) {
  expectSameAsScan("SELECT COUNT(*) FROM t WHERE bh <> 'K1' .AND. inbh = ''");
  sql::setIndexLimits(-1, -1, 1);  // no index fits: each lookup builds and drops its own
  expectSameAsScan("SELECT n FROM t WHERE bh = 'K2'");
  expectSameAsScan("SELECT n FROM t WHERE inbh = 'I4'");
}

// A table past the size where a select is scanned by two threads: its rows come in record
// order, deleted records stay out, and equality lookups agree with the scan.
TEST_F(SqlIndex, ALargeTableGivesItsRowsInRecordOrder) {
  const int kRecords = 300000;
  std::string header(97, '\0');
  header[0] = 0x03;
  uint32_t count = kRecords;
  memcpy(&header[4], &count, 4);
  header[8] = 97;
  header[10] = 14;
  auto field = [&](int at, const char* name, char type, int width) {
    memcpy(&header[at], name, strlen(name));
    header[at + 11] = type;
    header[at + 16] = (char)width;
  };
  field(32, "BH", 'C', 6);
  field(64, "N", 'N', 7);
  header[96] = 0x0D;
  std::ofstream out(folder_.path() + "/big.dbf", std::ios::binary);
  out << header;
  std::string expected;
  for (int i = 0; i < kRecords; i++) {
    bool deleted = i == 250007;
    char rec[15];
    snprintf(rec, sizeof rec, "%cK%-5d%7d", deleted ? '*' : ' ', i % 3000, i);
    out.write(rec, 14);
    if (i % 1000 == 7 && !deleted)
      expected += std::to_string(i) + "," + std::string(rec + 1, 6) + ";";
  }
  out.close();
  still();
  EXPECT_EQ(exec("SELECT n, bh FROM big WHERE n % 1000 = 7"), expected);
  expectSameAsScan("SELECT n FROM big WHERE bh = 'K7'");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM big WHERE bh = 'K7' .AND. n > 200000"), "33;");
  // A subquery both halves look up, run once before they start.
  long long kept = 0, sum = 0;
  for (int i = 0; i < kRecords; i++)
    if (i != 250007 && i % 3000 > 2) kept++, sum += i;
  EXPECT_EQ(
      exec("SELECT COUNT(*), SUM(n) FROM big WHERE bh NOT IN (SELECT bh FROM big WHERE n < 3)"),
      std::to_string(kept) + "," + std::to_string(sum) + ";");
  // Both halves' extremes meet in one row.
  EXPECT_EQ(exec("SELECT MIN(bh), MAX(bh), MIN(n), MAX(n), COUNT(*) FROM big WHERE n > 5"),
            "K0    ,K999  ,6,299999,299993;");
}

}  // namespace
