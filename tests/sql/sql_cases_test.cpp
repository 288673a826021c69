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

class SqlCase : public ::testing::TestWithParam<std::string> {};

TEST_P(SqlCase, Runs) {
  sqltest::TempFolder folder;
  sqltest::Client client(folder.path());
  ASSERT_TRUE(client.connected());
  for (const Block& b : readBlocks(HOTEL_SOURCE_DIR "/tests/sql/cases/" + GetParam())) {
    SCOPED_TRACE(GetParam() + ":" + std::to_string(b.line) + ": " + b.sql);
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

INSTANTIATE_TEST_SUITE_P(Files, SqlCase, ::testing::ValuesIn(caseFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param.substr(0, info.param.size() - 5);
                           for (char& c : n)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

}  // namespace
