// Runs the SQL case files in tests/sql/cases: each file is a sequence of blocks separated by
// blank lines, run in order in a fresh data folder through the ODBC calls.
//
//   statement ok [N]        the statement succeeds (and reports N rows)
//   statement error S N     it fails with SQLSTATE S and native error N
//   query                   the rows after "----", values joined by '|' (SQL_C_CHAR text,
//                           NULL shown as NULL); rows compared in order
//   describe                "----" then one line per column: name|SQL type|size|digits
//
// Lines starting with '#' outside a block are comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "sql/table.h"
#include "tests/sql/sql_test_support.h"

namespace {

struct Block {
  int line = 0;
  std::string kind;  // statement / query / describe
  std::vector<std::string> args;
  std::string sql;
  std::vector<std::string> expected;
};

std::vector<Block> readBlocks(const std::string& path) {
  std::ifstream in(path);
  std::vector<Block> blocks;
  std::string line;
  int n = 0;
  Block cur;
  bool inBlock = false, inExpected = false;
  auto flush = [&] {
    if (inBlock) blocks.push_back(cur);
    cur = Block();
    inBlock = inExpected = false;
  };
  while (std::getline(in, line)) {
    n++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (!inBlock) {
      if (line[0] == '#') continue;
      std::istringstream words(line);
      words >> cur.kind;
      std::string w;
      while (words >> w) cur.args.push_back(w);
      cur.line = n;
      inBlock = true;
      continue;
    }
    if (line == "----") {
      inExpected = true;
      continue;
    }
    if (inExpected)
      cur.expected.push_back(line);
    else
      cur.sql += (cur.sql.empty() ? "" : "\n") + line;
  }
  flush();
  return blocks;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); i++) s += (i ? "|" : "") + v[i];
  return s;
}

std::vector<std::string> caseFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(HOTEL_SOURCE_DIR "/tests/sql/cases"))
    if (e.path().extension() == ".test") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Each file runs twice: with tables copied into memory as they are read, and with every
// table, however small, read in place through a mapped view of its file.
class SqlCase : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  void SetUp() override { sql::setInPlaceMinimum(inPlace() ? 0 : UINT64_MAX); }
  void TearDown() override { sql::setInPlaceMinimum(1u << 20); }
  const std::string& file() const { return std::get<0>(GetParam()); }
  bool inPlace() const { return std::get<1>(GetParam()); }
};

TEST_P(SqlCase, Runs) {
  sqltest::TempFolder folder;
  sqltest::Client client(folder.path());
  ASSERT_TRUE(client.connected());
  for (const Block& b : readBlocks(HOTEL_SOURCE_DIR "/tests/sql/cases/" + file())) {
    SCOPED_TRACE(file() + ":" + std::to_string(b.line) + ": " + b.sql);
    sqltest::Outcome o = client.run(b.sql);
    if (b.kind == "statement") {
      ASSERT_FALSE(b.args.empty());
      if (b.args[0] == "ok") {
        EXPECT_NE(o.rc, SQL_ERROR) << o.state << " " << o.native << " " << o.message;
        if (b.args.size() > 1) {
          EXPECT_EQ(std::to_string(+o.rowCount), b.args[1]);
        }
      } else {
        EXPECT_EQ(o.rc, SQL_ERROR);
        if (b.args.size() > 1) {
          EXPECT_EQ(o.state, b.args[1]) << o.message;
        }
        if (b.args.size() > 2) {
          EXPECT_EQ(std::to_string(o.native), b.args[2]) << o.message;
        }
      }
    } else if (b.kind == "query") {
      ASSERT_NE(o.rc, SQL_ERROR) << o.state << " " << o.native << " " << o.message;
      std::vector<std::string> got;
      for (const auto& r : o.rows) got.push_back(join(r));
      EXPECT_EQ(got, b.expected);
    } else if (b.kind == "describe") {
      ASSERT_NE(o.rc, SQL_ERROR) << o.state << " " << o.native << " " << o.message;
      std::vector<std::string> got;
      for (size_t i = 0; i < o.names.size(); i++)
        got.push_back(o.names[i] + "|" + std::to_string(o.types[i]) + "|" +
                      std::to_string(o.sizes[i]) + "|" + std::to_string(o.digits[i]));
      EXPECT_EQ(got, b.expected);
    } else {
      FAIL() << "unknown block kind " << b.kind;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SqlCase, ::testing::Combine(::testing::ValuesIn(caseFiles()), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
      const std::string& file = std::get<0>(info.param);
      std::string n = file.substr(0, file.size() - 5);
      for (char& c : n)
        if (!isalnum((unsigned char)c)) c = '_';
      return n + (std::get<1>(info.param) ? "_InPlace" : "_Copied");
    });

}  // namespace
