// Scans of a table far larger than the case files' tables: the operands of an AND or OR
// chain are reordered as the records go by (their selectivity flips halfway through the
// table here), and the scan that tests pure filters ahead of grouping and of NOT IN lookups
// gives what a plain loop over the same records gives, NULL in the subquery included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sql/engine.h"
#include "tests/sql/sql_test_support.h"

namespace {

const int kRecords = 20000;

struct Rec {
  char tf;
  std::string bh;  // blank for some
  int je;          // whole units
  bool noDate;
};

Rec recordAt(int i) {
  bool firstHalf = i % kRecords < kRecords / 2;
  Rec r;
  r.tf = (i % 10 == 0) == firstHalf ? 'T' : 'J';
  r.bh = i % 997 == 0 ? "" : "B" + std::to_string(i < kRecords ? i % 1500 : i % 250000);
  r.je = i % 7 - 3;
  r.noDate = i % 13 == 0;
  return r;
}

std::string padded(const std::string& s, size_t w) { return s + std::string(w - s.size(), ' '); }

// TF C(1), BH C(10), JE N(8,2), D D, written directly: records recordAt(0 .. n).
void writeTable(const std::string& path, int n = kRecords) {
  struct Field {
    const char* name;
    char type;
    int width, decimals;
  };
  const Field fields[] = {{"TF", 'C', 1, 0}, {"BH", 'C', 10, 0}, {"JE", 'N', 8, 2}, {"D", 'D', 8, 0}};
  std::string out(32, '\0');
  out[0] = 3;
  out[1] = 124;
  out[2] = 1;
  out[3] = 1;
  int recLen = 1 + 1 + 10 + 8 + 8, headLen = 32 + 32 * 4 + 1;
  for (int b = 0; b < 4; b++) out[4 + b] = (char)((n >> (8 * b)) & 0xFF);
  out[8] = (char)(headLen & 0xFF);
  out[9] = (char)(headLen >> 8);
  out[10] = (char)recLen;
  for (const Field& f : fields) {
    std::string d(32, '\0');
    memcpy(&d[0], f.name, strlen(f.name));
    d[11] = f.type;
    d[16] = (char)f.width;
    d[17] = (char)f.decimals;
    out += d;
  }
  out += '\r';
  for (int i = 0; i < n; i++) {
    Rec r = recordAt(i);
    char je[16];
    snprintf(je, sizeof je, "%8.2f", (double)r.je);
    char date[16];
    snprintf(date, sizeof date, "2024%02d%02d", i % 12 + 1, i % 28 + 1);
    out += ' ';
    out += r.tf;
    out += padded(r.bh, 10);
    out += je;
    out += r.noDate ? std::string(8, ' ') : std::string(date);
  }
  out += '\x1a';
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(out.data(), 1, out.size(), f), out.size());
  fclose(f);
}

class SqlScan : public ::testing::Test {
 protected:
  void SetUp() override { writeTable(folder_.path() + "/t.dbf"); }

  // Rows as "a,b;" with numbers as their scaled integers.
  std::string exec(const std::string& statement) {
    return sqltest::engineRows(folder_.path(), statement);
  }
  template <typename Pred>
  static std::string countWhere(Pred p) {
    int n = 0;
    for (int i = 0; i < kRecords; i++) n += p(recordAt(i)) ? 1 : 0;
    return std::to_string(n) + ";";
  }

  sqltest::TempFolder folder_;
};

TEST_F(SqlScan, ReorderedChainsKeepTheirVerdicts) {
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE tf='T'.AND.je<>0.AND.(EMPT(bh).OR.EMPT(d))"),
            countWhere([](const Rec& r) { return r.tf == 'T' && r.je != 0 && (r.bh.empty() || r.noDate); }));
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE EMPT(bh).OR.tf='J'.AND.je>0.OR.EMPT(d)"),
            countWhere([](const Rec& r) { return r.bh.empty() || (r.tf == 'J' && r.je > 0) || r.noDate; }));
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE !(tf='T'.OR.je<0).AND.!EMPT(d)"),
            countWhere([](const Rec& r) { return !(r.tf == 'T' || r.je < 0) && !r.noDate; }));
}

TEST_F(SqlScan, GroupingAheadOfTheFiltersMatchesALoop) {
  std::map<std::string, std::pair<long long, int>> groups;  // padded key: sum in cents, count
  for (int i = 0; i < kRecords; i++) {
    Rec r = recordAt(i);
    if (r.tf != 'T' || r.bh.empty()) continue;
    auto& g = groups[padded(r.bh, 10)];
    g.first += r.je * 100;
    g.second++;
  }
  std::string want;
  for (const auto& g : groups)
    want += g.first + "," + std::to_string(g.second.first) + "," + std::to_string(g.second.second) + ";";
  EXPECT_EQ(exec("SELECT bh, SUM(je), COUNT(*) FROM t WHERE tf='T'.AND.!EMPT(bh) GROUP BY bh"), want);
}

TEST_F(SqlScan, NotInLookedUpAheadMatchesALoop) {
  exec("CREATE TABLE u (k C(6) NULL)");
  const std::vector<std::string> keys = {"B1", "B10", "B100", "B1499", "", "B7"};
  for (const auto& k : keys) exec("INSERT INTO u (k) VALUES ('" + k + "')");
  auto member = [&](const Rec& r) {
    for (const auto& k : keys)
      if (k == r.bh) return true;
    return false;
  };
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE tf='J'.AND.bh NOT IN (SELECT k FROM u)"),
            countWhere([&](const Rec& r) { return r.tf == 'J' && !member(r); }));
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE tf='J'.AND.bh IN (SELECT k FROM u)"),
            countWhere([&](const Rec& r) { return r.tf == 'J' && member(r); }));
  // A NULL among the subquery's rows: NOT IN is unknown for every record it does not name.
  exec("INSERT INTO u (k) VALUES (NULL)");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE tf='J'.AND.bh NOT IN (SELECT k FROM u)"), "0;");
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE tf='J'.AND.!(bh NOT IN (SELECT k FROM u))"),
            countWhere([&](const Rec& r) { return r.tf == 'J' && member(r); }));
}

// An uncorrelated subquery over a table large enough to be scanned by two threads.
TEST_F(SqlScan, LargeSubqueryMatchesALoop) {
  const int kBig = 240000;
  writeTable(folder_.path() + "/big.dbf", kBig);
  std::vector<char> inBig(250000, 0);  // B<number> keys that big holds with TF 'J'
  bool blankInBig = false;
  for (int i = 0; i < kBig; i++) {
    Rec r = recordAt(i);
    if (r.tf != 'J') continue;
    if (r.bh.empty())
      blankInBig = true;
    else
      inBig[std::stoi(r.bh.substr(1))] = 1;
  }
  auto member = [&](const Rec& r) {
    return r.bh.empty() ? blankInBig : inBig[std::stoi(r.bh.substr(1))] != 0;
  };
  EXPECT_EQ(exec("SELECT COUNT(*) FROM t WHERE bh NOT IN (SELECT bh FROM big WHERE tf='J')"),
            countWhere([&](const Rec& r) { return !member(r); }));
  EXPECT_EQ(exec("SELECT COUNT(*), SUM(je) FROM t WHERE bh IN (SELECT bh FROM big WHERE tf='J')"),
            [&] {
              int n = 0;
              long long sum = 0;
              for (int i = 0; i < kRecords; i++) {
                Rec r = recordAt(i);
                if (!member(r)) continue;
                n++;
                sum += r.je * 100;
              }
              return std::to_string(n) + "," + std::to_string(sum) + ";";
            }());
}

}  // namespace
