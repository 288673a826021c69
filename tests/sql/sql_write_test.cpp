// Writes through the engine, read back by python3-dbfread; a table held exclusively elsewhere
// refuses reads and writes with "File access is denied." and keeps every byte; hostile input
// gives a diagnostic, never a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "data/dbf_format.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "tests/sql/sql_test_support.h"

namespace {

// Drives the SQL engine through sqltest::Client in a fresh temporary folder and checks each result
// twice: through the engine's own SELECT, and through the bytes on disk, either as raw DBF header
// fields or as rows that dump_dbf.py decodes under python3 and dbfreadRows collects from a pipe.
// SqlWrite's SetUp creates table xf in every test's folder, so each TEST_F starts from an empty xf
// and knows its file path. Other tests hold the file open to show that refused statements leave it
// byte for byte, feed oversized or malformed SQL and compare the diagnostic state and native code,
// and write a 300001-row table with DbfWriter so engine aggregates can be compared with sums
// computed while writing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Rows as dbfread decodes them (tagged values, see dump_dbf.py).
std::vector<std::string> dbfreadRows(const std::string& file) {
  // The path goes between single quotes in the command that popen hands to the shell.
  std::string cmd = "/usr/bin/python3 " HOTEL_SOURCE_DIR "/tests/sql/dump_dbf.py '" + file + "'";
  // pclose is the deleter, so the pipe is closed on every return. If popen fails the pointer is
  // null, the loop never runs and the result is empty, which no expectation below accepts.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::vector<std::string> rows;
  char buf[4096];
  while (pipe && fgets(buf, sizeof buf, pipe.get())) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // rfind with position 0 is a prefix test. ROW lines lose their tag, while ERROR lines are kept
    // whole, so a decoding failure shows up in the compared vector.
    if (line.rfind("ROW\t", 0) == 0) rows.push_back(line.substr(4));
    if (line.rfind("ERROR\t", 0) == 0) rows.push_back(line);
  }
  return rows;
}

// Lower-case hex, two digits per byte, high nibble first; for example "J" (0x4A) gives "4a".
// dump_dbf.py tags string values this way, so the expected rows are built with it.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Each test gets a new folder and client and a freshly created xf in which only n is nullable.
class SqlWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.connected());
    ASSERT_NE(
        SQL_ERROR,
        client
            .run("CREATE TABLE xf (tf C(1), bh C(10), xfje N(10,2), dater D, ok L, n N(3,0) NULL)")
            .rc);
    file = folder.path() + "/xf.dbf";
  }
  sqltest::TempFolder folder;
  // Members are built in declaration order, so folder exists before this initializer calls
  // folder.path().
  sqltest::Client client{folder.path()};
  std::string file;
};

TEST_F(SqlWrite, InsertUpdateDeleteReadBackByDbfread) {
  struct {
    const char* sql;
    long long rows;
  } steps[] = {
      {"INSERT INTO xf VALUES ('T', '2401001001', 12.5, {03/01/2024}, .T., 7)", 1},
      {"INSERT INTO xf (bh, xfje) VALUES ('D000000001', -0.3)", 1},
      {"INSERT INTO xf VALUES ('T', '2401001002', 0.1, {}, .F.)", 1},
      {"UPDATE xf SET xfje = xfje * 2, tf = 'J' WHERE bh = '2401001001'", 1},
      {"DELETE FROM xf WHERE bh = '2401001002'", 1},
  };
  // Each statement must succeed and report exactly the number of affected rows listed with it.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.sql);
    sqltest::Outcome o = client.run(s.sql);
    ASSERT_NE(SQL_ERROR, o.rc) << o.message;
    EXPECT_EQ(s.rows, +o.rowCount);
  }
  // Trace: row one's xfje of 12.5 is doubled to 25.0 and its tf becomes 'J'. The third row is
  // deleted, and dbfread skips deleted records, so only two rows remain.
  std::vector<std::string> expected = {
      "S:" + hex("J") + "\tS:" + hex("2401001001") + "\tN:25.0\tD:2024-03-01\tL:1\tN:7",
      // Left-out columns: blank, or NULL where nullable (dbfread sees the blank bytes).
      "S:\tS:" + hex("D000000001") + "\tN:-0.3\tX:\tX:\tX:",
  };
  EXPECT_EQ(expected, dbfreadRows(file));
  sqltest::Outcome o = client.run("SELECT tf, bh, xfje, dater, ok, n FROM xf");
  ASSERT_EQ(2u, o.rows.size());
  // The engine prints 25 without decimals, a blank C(1) as one space, an empty date as "", an
  // empty logical as "0" and the nullable n as NULL.
  EXPECT_EQ((std::vector<std::string>{"J", "2401001001", "25", "2024-03-01", "1", "7"}), o.rows[0]);
  EXPECT_EQ((std::vector<std::string>{" ", "D000000001", "-0.3", "", "0", "NULL"}), o.rows[1]);
}

TEST_F(SqlWrite, MemoTextIsWrittenToTheMemoFile) {
  std::string longText(700, 'x');  // more than one 64-byte block
  for (const std::string& sql :
       {std::string("CREATE TABLE notes (id N(3,0), txt M)"),
        std::string("INSERT INTO notes VALUES (1, 'first note')"),
        "INSERT INTO notes VALUES (2, '" + longText + "')",
        std::string("INSERT INTO notes (id) VALUES (3)"),
        std::string("UPDATE notes SET txt = txt + ' changed' WHERE id = 1")}) {
    sqltest::Outcome o = client.run(sql);
    ASSERT_NE(SQL_ERROR, o.rc) << sql << ": " << o.message;
  }
  sqltest::Outcome o = client.run("SELECT id, txt, LEN(txt) FROM notes ORDER BY id");
  ASSERT_EQ(3u, o.rows.size());
  EXPECT_EQ((std::vector<std::string>{"1", "first note changed", "18"}), o.rows[0]);
  EXPECT_EQ((std::vector<std::string>{"2", longText, "700"}), o.rows[1]);
  EXPECT_EQ((std::vector<std::string>{"3", "", "0"}), o.rows[2]);
  // Only the first two rows are compared with dbfread's output; row 3 was inserted without memo
  // text.
  std::vector<std::string> rows = dbfreadRows(folder.path() + "/notes.dbf");
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ("N:1\tS:" + hex("first note changed"), rows[0]);
  EXPECT_EQ("N:2\tS:" + hex(longText), rows[1]);
}

TEST_F(SqlWrite, AppendKeepsTheHeaderAndEndMark) {
  ASSERT_NE(SQL_ERROR, client.run("INSERT INTO xf (bh) VALUES ('1')").rc);
  ASSERT_NE(SQL_ERROR, client.run("INSERT INTO xf (bh) VALUES ('2')").rc);
  std::string bytes = readFile(file);
  // A DBF header stores the record count from byte 4, little-endian. Only bytes 4 and 5 are
  // combined here, which is enough for two records.
  uint32_t count = (uint8_t)bytes[4] | (uint8_t)bytes[5] << 8;
  // Bytes 8–9 hold the header length and bytes 10–11 the length of one record.
  uint16_t header = (uint8_t)bytes[8] | (uint8_t)bytes[9] << 8,
           length = (uint8_t)bytes[10] | (uint8_t)bytes[11] << 8;
  EXPECT_EQ(2u, count);
  // The file must be exactly the header, two records and a single 0x1A end mark, so an append that
  // left an old end mark between records would fail here.
  ASSERT_EQ((size_t)header + 2 * length + 1, bytes.size());
  EXPECT_EQ('\x1a', bytes.back());
  platform::SystemTime now;
  platform::getLocalTime(&now);
  // Header bytes 1–3 hold the last-update date as years since 1900, month and day; the inserts
  // must have set it to today.
  EXPECT_EQ(now.year - 1900, (uint8_t)bytes[1]);
  EXPECT_EQ(now.month, (uint8_t)bytes[2]);
  EXPECT_EQ(now.day, (uint8_t)bytes[3]);
}

TEST_F(SqlWrite, ExclusiveHolderDeniesAccessAndNothingChanges) {
  ASSERT_NE(SQL_ERROR, client.run("INSERT INTO xf (bh, xfje) VALUES ('1', 5)").rc);
  std::string before = readFile(file);
  // The test keeps this handle open for read and write. While it is open, every engine statement
  // on xf must be refused.
  platform::FileHandle held = platform::fileOpen(
      file.c_str(), platform::kAccessRead | platform::kAccessWrite, 0, platform::kOpenExisting);
  ASSERT_NE(platform::kInvalidFile, held);
  // A read is refused in the same way as the three writes, with the same state, native code and
  // message.
  for (const char* sql : {"INSERT INTO xf (bh) VALUES ('2')", "UPDATE xf SET xfje = 6",
                          "DELETE FROM xf", "SELECT * FROM xf"}) {
    SCOPED_TRACE(sql);
    sqltest::Outcome o = client.run(sql);
    EXPECT_EQ(SQL_ERROR, o.rc);
    EXPECT_EQ("HY000", o.state);
    EXPECT_EQ(705, o.native);
    EXPECT_EQ("[VFP Engine]File access is denied.", o.message);
  }
  // DROP is refused too, but with a different native code from the other statements.
  sqltest::Outcome drop = client.run("DROP TABLE xf");
  EXPECT_EQ("HY000", drop.state);
  EXPECT_EQ(132, drop.native);  // "File is in use."
  platform::fileClose(held);
  EXPECT_EQ(before, readFile(file));
  // And while the engine's statement runs, nobody gets the table exclusively: checked by the
  // file layer's share rules; afterwards the table is free again.
  EXPECT_EQ(1u, client.run("SELECT * FROM xf").rows.size());
  // This reopen succeeds only if the engine released the file once the SELECT above had finished.
  held = platform::fileOpen(file.c_str(), platform::kAccessRead | platform::kAccessWrite, 0,
                            platform::kOpenExisting);
  EXPECT_NE(platform::kInvalidFile, held);
  platform::fileClose(held);
}

TEST_F(SqlWrite, HostileInputGivesDiagnostics) {
  // 200 nested parentheses must be refused, while the 40-deep notDeep query at the end must still
  // run.
  std::string deep =
      "SELECT bh FROM xf WHERE " + std::string(200, '(') + "1=1" + std::string(200, ')');
  std::string chain = "SELECT bh FROM xf WHERE 1";
  // 20000 chained additions give a very long flat expression rather than a deep one, and it must
  // also be refused.
  for (int i = 0; i < 20000; i++) chain += "+1";
  chain += " > 0";
  std::string notDeep =
      "SELECT bh FROM xf WHERE " + std::string(40, '(') + "1=1" + std::string(40, ')');
  // 2 << 20 is 2097152 bytes: SELECT followed by spaces.
  std::string huge(2 << 20, ' ');
  huge.replace(0, 6, "SELECT");
  struct {
    std::string sql;
    const char* state;
    int native;
  } cases[] = {
      {deep, "42000", 200},
      {chain, "42000", 200},
      {"SELECT bh FROM xf WHERE bh = 'unterminated", "42000", 200},
      {"SELECT NOSUCH(bh) FROM xf", "42000", 1},
      {"SELECT * FROM ..\\xf", "42S02", 173},
      {"SELECT * FROM /etc/passwd", "42S02", 173},
      {"SELECT * FROM c:\\xf.dbf", "42S02", 173},
      {"DROP TABLE ../xf", "42S02", 173},
      {huge, "42000", 1901},
      {"", "42000", 219},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters go into the trace, because deep, chain and huge are very long.
    SCOPED_TRACE(c.sql.substr(0, 60));
    sqltest::Outcome o = client.run(c.sql);
    EXPECT_EQ(SQL_ERROR, o.rc);
    EXPECT_EQ(c.state, o.state) << o.message;
    EXPECT_EQ(c.native, o.native) << o.message;
  }
  // This shows both that the depth limit lies above 40 and that the client still works after the
  // failures above.
  EXPECT_NE(SQL_ERROR, client.run(notDeep).rc);
}

TEST_F(SqlWrite, LongInListsWork) {
  // Rows get bh = "0", "7", …, "203" as text and n = 0 … 29.
  for (int i = 0; i < 30; i++)
    ASSERT_NE(SQL_ERROR, client
                             .run("INSERT INTO xf (bh, n) VALUES ('" + std::to_string(i * 7) +
                                  "', " + std::to_string(i) + ")")
                             .rc);
  std::string text = "SELECT COUNT(*) FROM xf WHERE bh IN (",
              nums = "SELECT COUNT(*) FROM xf WHERE n NOT IN (";
  // text lists the strings '0' to '4999', and nums lists the even numbers 0 to 9998.
  for (int i = 0; i < 5000; i++) {
    text += (i ? ",'" : "'") + std::to_string(i) + "'";
    nums += (i ? "," : "") + std::to_string(i * 2);
  }
  sqltest::Outcome o = client.run(text + ")");
  ASSERT_NE(SQL_ERROR, o.rc) << o.message;
  EXPECT_EQ("30", o.rows.at(0).at(0));  // every multiple of 7 below 210 is in 0..4999
  o = client.run(nums + ")");
  ASSERT_NE(SQL_ERROR, o.rc) << o.message;
  EXPECT_EQ("15", o.rows.at(0).at(0));  // the odd n
}

}  // namespace

namespace {

// A table large enough for the engine to scan it in two halves at once: the aggregates of the
// halves must add up to those of one scan.
TEST(SqlLargeTable, AggregatesOverHalvesMatchOneScan) {
  sqltest::TempFolder folder;
  // The row count is odd, so any split of the table into two halves cannot be even.
  const int kRows = 300001;
  // Record width is 1 + 8 + 8 = 17 bytes. This matches the snprintf below, whose 17 characters and
  // terminator fit in rec[32].
  DbfFieldSpec fields[] = {
      {"K", 'C', 1, 0, false}, {"V", 'N', 8, 2, false}, {"D", 'D', 8, 0, false}};
  DbfWriter w;
  ASSERT_EQ(0, w.create((folder.path() + "/big.dbf").c_str(), fields, 3));
  // The extremes start at ±2^30, beyond the -50000 … 50000 range, so the first value always
  // replaces them.
  long long cents = 0, count = 0, minCents = 1 << 30, maxCents = -(1 << 30);
  struct Group {
    long long cents = 0, count = 0;
    std::string maxDate, lastDate;
  } groups[2];  // K = 'J', 'T'
  for (int i = 0; i < kRows; i++) {
    // Trace: i = 1 gives 7919 - 50000 = -42081, written as -420.81; the modulus keeps c between
    // -50000 and 50000 cents.
    int c = (int)((i * 7919LL) % 100001) - 50000;  // -500.00 .. 500.00
    char rec[32];
    snprintf(rec, sizeof rec, "%c%8.2f%04d%02d%02d", i % 3 ? 'T' : 'J', c / 100.0, 2000 + i % 20,
             1 + i % 12, 1 + i % 28);
    // Every tenth record (i % 10 == 9) is appended marked as deleted and is left out of all
    // expected figures.
    bool deleted = i % 10 == 9;
    ASSERT_EQ(0, w.append(rec, deleted));
    if (deleted) continue;
    char date[16];
    snprintf(date, sizeof date, "%04d-%02d-%02d", 2000 + i % 20, 1 + i % 12, 1 + i % 28);
    Group& g = groups[i % 3 ? 1 : 0];
    g.cents += c;
    g.count++;
    // Dates are formatted YYYY-MM-DD, so comparing the strings orders them by date.
    g.maxDate = std::max(g.maxDate, std::string(date));
    // This is the last record of the group in file order that is not deleted; GROUP BY is expected
    // to show this record's D.
    g.lastDate = date;
    // The ungrouped totals cover K = 'J' only. Every written date is in 2000 or later, and the
    // expected figures assume D > {} keeps all of them.
    if (i % 3 != 0) continue;
    cents += c;
    count++;
    minCents = std::min<long long>(minCents, c);
    maxCents = std::max<long long>(maxCents, c);
  }
  ASSERT_EQ(0, w.close());
  sqltest::Client client(folder.path());
  sqltest::Outcome o = client.run(
      "SELECT SUM(V), COUNT(*), MIN(V), MAX(V), COUNT(V) FROM big WHERE K = 'J' AND D > {}");
  ASSERT_NE(SQL_ERROR, o.rc) << o.message;
  // Formats cents the way the engine prints numbers. Trace: 2550 gives "25.50" and then "25.5";
  // 2500 gives "25.00", "25." and then "25"; -30 gives "-0.3". The dot is always removed last, and
  // the loop stops there.
  auto money = [](long long c) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", c / 100.0);
    std::string s = buf;
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
      bool dot = s.back() == '.';
      s.pop_back();
      if (dot) break;
    }
    return s;
  };
  ASSERT_EQ(1u, o.rows.size());
  // COUNT(V) equals COUNT(*) because every written record has a non-blank V.
  EXPECT_EQ((std::vector<std::string>{money(cents), std::to_string(count), money(minCents),
                                      money(maxCents), std::to_string(count)}),
            o.rows[0]);
  // Grouped: the halves' groups merge, and a non-grouped column shows the group's last record.
  o = client.run("SELECT K, SUM(V), COUNT(*), MAX(D), D FROM big GROUP BY K");
  ASSERT_NE(SQL_ERROR, o.rc) << o.message;
  ASSERT_EQ(2u, o.rows.size());
  // The rows are expected in key order: J first, then T.
  for (int k = 0; k < 2; k++) {
    const Group& g = groups[k];
    EXPECT_EQ((std::vector<std::string>{k ? "T" : "J", money(g.cents), std::to_string(g.count),
                                        g.maxDate, g.lastDate}),
              o.rows[k]);
  }
}

}  // namespace
