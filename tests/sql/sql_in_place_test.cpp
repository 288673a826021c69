// Tables read in place, through a mapped view of the file kept between statements, always
// give the file's present records: after another program changes a record, after this
// process appends, after the file is cut short of what its header counts, and after it is
// replaced by another file of the same name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "sql/engine.h"
#include "sql/table.h"
#include "sql/table_index.h"
#include "tests/sql/sql_test_support.h"

namespace {

class SqlInPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    sql::setInPlaceMinimum(0);
    exec("CREATE TABLE t (bh C(4), n N(5,0))");
    for (int i = 1; i <= 50; i++)
      exec("INSERT INTO t (bh, n) VALUES ('K" + std::to_string(i % 5) + "'," + std::to_string(i) +
           ")");
  }
  void TearDown() override { sql::setInPlaceMinimum(1u << 20); }

  std::string exec(const std::string& statement) {
    return sqltest::engineRows(folder_.path(), statement);
  }
  // Header length and record length of t.dbf, read from its header.
  void layout(int* header, int* record) {
    unsigned char h[12];
    FILE* f = fopen(file().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(h, 1, 12, f), 12u);
    fclose(f);
    *header = h[8] | h[9] << 8;
    *record = h[10] | h[11] << 8;
  }
  std::string file() const { return folder_.path() + "/t.dbf"; }

  sqltest::TempFolder folder_;
};

TEST_F(SqlInPlace, ReadsFollowEveryChangeOfTheFile) {
  EXPECT_EQ(exec("SELECT SUM(n), COUNT(*) FROM t"), "1275,50;");
  int header = 0, record = 0;
  layout(&header, &record);

  // Another program changes record 3 (n = 3) to 903 in place: the size stays the same.
  int fd = open(file().c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "  903", 5, header + 2 * record + 5), 5);
  close(fd);
  EXPECT_EQ(exec("SELECT SUM(n) FROM t"), "2175;");
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K3' .AND. n > 100"), "903;");

  // This process appends; then another program cuts the last 10 records off the file
  // without fixing the header's count, so only the whole records that remain are read.
  exec("INSERT INTO t (bh, n) VALUES ('K9', 1000)");
  EXPECT_EQ(exec("SELECT SUM(n), COUNT(*) FROM t"), "3175,51;");
  ASSERT_EQ(truncate(file().c_str(), header + 41 * record), 0);
  EXPECT_EQ(exec("SELECT COUNT(*), MAX(n) FROM t"), "41,903;");
  EXPECT_EQ(exec("SELECT a.n FROM t AS a, t AS b WHERE a.n = b.n .AND. a.bh = 'K3'"),
            "903;8;13;18;23;28;33;38;");

  // The table is replaced by a file of the same name (a restore).
  exec("CREATE TABLE u (bh C(4), n N(5,0))");
  exec("INSERT INTO u (bh, n) VALUES ('R1', 7)");
  ASSERT_EQ(rename((folder_.path() + "/u.dbf").c_str(), file().c_str()), 0);
  EXPECT_EQ(exec("SELECT bh, n FROM t"), "R1  ,7;");
}

// Another program cuts the file short between the open and the scan: the records past the
// new end read as zeros, and the read is reported as failed rather than taken for data.
TEST_F(SqlInPlace, AFileCutShortUnderAReadIsAReadError) {
  sql::TableFile table;
  table.open(folder_.path(), "t", false);
  const char* records = table.recordsInPlace();
  ASSERT_NE(records, nullptr);
  int header = 0, record = 0;
  layout(&header, &record);
  EXPECT_NO_THROW(table.checkInPlace());
  ASSERT_EQ(truncate(file().c_str(), header), 0);
  volatile const char* last = records + 49 * record;
  EXPECT_EQ(last[1], 0);  // 'K' before the cut; no fault within the page of the new end
  try {
    table.checkInPlace();
    ADD_FAILURE() << "a torn read passed the check";
  } catch (const sql::SqlError& e) {
    EXPECT_EQ(e.native, 1104);
  }
}

TEST_F(SqlInPlace, IndexedLookupsReadTheRecordsInPlace) {
  sql::clearIndexes();
  sql::setIndexLimits(4, 50 * 1000000LL, 64 << 20);
  platform::sleepMs(100);  // the file has to be still before an index of it is kept
  uint64_t before = sql::indexBuilds();
  EXPECT_EQ(exec("SELECT n FROM t WHERE bh = 'K2'"), "2;7;12;17;22;27;32;37;42;47;");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE bh = 'K2' .AND. n > 40"), "2;");
  EXPECT_EQ(sql::indexBuilds() - before, 1u);
  sql::setIndexLimits(50000, 1000000000LL, 256ll << 20);
}

}  // namespace
