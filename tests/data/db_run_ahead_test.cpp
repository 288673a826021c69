// Queries run ahead: every export gives what the same query exported at its turn gives (file
// bytes, counts, status, diagnostic line), whatever the series holds (a failing query, an
// empty result, a gap, a skipped result, a text that is not the one handed over), and an
// object left with results nobody took goes away cleanly.
#include "data/db_run_ahead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "service/request_record.h"
#include "tests/data/db_test_support.h"

namespace {

struct Outcome {
  int result = 0;
  int status = 0, columns = 0, rows = 0, dataLength = 0, byteCount = 0;
  std::string text;   // the diagnostic line of a failure
  std::string bytes;  // the exported file
  bool operator==(const Outcome&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.result << " status " << o.status << " rows " << o.rows << " " << o.text;
  }
};

class DbRunAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 700; ++i)
      rows.push_back({"G" + std::to_string(i), i % 3 == 0 ? "T" : "F", std::to_string(i * 7)});
    dbtest::writeTable(dir.path("GUESTS.DBF"),
                       {{"NAME", 'C', 10, 0}, {"TF", 'C', 1, 0}, {"AMT", 'N', 8, 2}}, rows);
    ASSERT_EQ(1, dbConnect());
  }
  void TearDown() override { dbDisconnect(); }

  // Exports `sql`, through `ahead` as query `index` when given, else at its turn.
  Outcome exportQuery(const std::string& sql, DbRunAhead* ahead = nullptr, int index = 0) {
    RequestRecord record;
    memset(&record, 0, sizeof record);
    snprintf(record.text, sizeof record.text, "%s", sql.c_str());
    Outcome o;
    o.result = ahead != nullptr ? ahead->exportToDbf(index, &record) : dbExportToDbf(&record);
    o.status = record.status;
    o.columns = record.columnCount;
    o.rows = record.rowCount;
    o.dataLength = record.dataLength;
    o.byteCount = record.byteCount;
    if (o.result == 0) {
      std::string hostPath;
      EXPECT_EQ(0, platform::hostPath(record.text, &hostPath));
      o.bytes = dbtest::readFile(hostPath);
      std::remove(hostPath.c_str());
    } else {
      o.text = record.text;
    }
    return o;
  }

  dbtest::DataDir dir;
};

TEST_F(DbRunAheadTest, EachExportIsTheExportAtItsTurn) {
  const std::vector<std::string> series = {
      "SELECT NAME,AMT FROM GUESTS WHERE TF='T'",
      "SELECT NOPE FROM GUESTS",              // fails: the same diagnostic line
      "SELECT NAME FROM GUESTS WHERE AMT<0",  // no rows
      "",                                     // a gap: never asked for
      "SELECT TF,SUM(AMT) AS SUM_AMT FROM GUESTS GROUP BY TF",
      "SELECT COUNT(*) FROM GUESTS",  // skipped over
      "SELECT NAME,TF,AMT FROM GUESTS ORDER BY AMT DESC",
      "SELECT NAME FROM GUESTS WHERE NAME='G1'",  // asked for with another text
  };
  std::vector<Outcome> expected;
  size_t logged = 0, loggedPerFailure = 0;
  for (const std::string& sql : series) {
    logged = dir.serviceLogLines().size();
    expected.push_back(exportQuery(sql));
    if (sql == series[1]) loggedPerFailure = dir.serviceLogLines().size() - logged;
  }
  ASSERT_GT(loggedPerFailure, 0u);
  const std::string otherText = "SELECT NAME FROM GUESTS WHERE NAME='G2'";
  Outcome otherExpected = exportQuery(otherText);

  for (auto [lookahead, threads] : {std::pair{1, 1}, {3, 2}, {100, 2}}) {
    SCOPED_TRACE(std::to_string(lookahead) + " ahead, threads " + std::to_string(threads));
    logged = dir.serviceLogLines().size();
    DbRunAhead ahead(series, lookahead, threads);
    EXPECT_TRUE(ahead.runningAhead());
    for (int i : {0, 1, 2, 4, 6}) {
      SCOPED_TRACE(series[i]);
      Outcome o = exportQuery(series[i], &ahead, i);
      EXPECT_EQ(expected[i], o);
    }
    // A text other than the one handed over, or an index already passed, runs at its turn.
    EXPECT_EQ(otherExpected, exportQuery(otherText, &ahead, 7));
    EXPECT_EQ(expected[0], exportQuery(series[0], &ahead, 0));
    // The failure logged its statement and diagnostics once, as at its turn.
    EXPECT_EQ(logged + loggedPerFailure, dir.serviceLogLines().size());
  }
}

TEST_F(DbRunAheadTest, ResultsNobodyTookAndNoConnection) {
  {
    DbRunAhead ahead({"SELECT NAME FROM GUESTS", "SELECT AMT FROM GUESTS", "SELECT TF FROM GUESTS"},
                     2, 2);
    EXPECT_EQ(700, exportQuery("SELECT NAME FROM GUESTS", &ahead, 0).rows);
  }  // the rest are given up; the thread and handles go (the sanitizer builds check)
  dbDisconnect();
  DbRunAhead ahead({"SELECT NAME FROM GUESTS"}, 2, 2);
  EXPECT_FALSE(ahead.runningAhead());
  ASSERT_EQ(1, dbConnect());
  EXPECT_EQ(700, exportQuery("SELECT NAME FROM GUESTS", &ahead, 0).rows);
}

}  // namespace
