// Differential test of the SQL engine: on a small demo hotel from mkhotel, every statement the
// service sends runs through the ODBC calls and returns the same rows as a hand-written SQLite
// form of it over the same DBF files (tests/data/differential_sqlite.py holds both forms and
// does the comparison). Three passes: the queries, the statements that write (their row
// counts checked against SQLite's), then the queries again on the changed tables together
// with read-backs of the written rows.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/db_connection.h"
#include "platform/clock.h"
#include "service/request_record.h"
#include "tests/data/db_test_support.h"

namespace {

const char kHelper[] = HOTEL_SOURCE_DIR "/tests/data/differential_sqlite.py";
const char kMkhotel[] = HOTEL_BUILD_DIR "/mkhotel";

struct Case {
  std::string id, kind, sql;
  long expectedRows = -1;
};

std::string hexOf(const char* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Runs a shell command; returns its exit status and its output.
int run(const std::string& command, const std::string& outputFile, std::string* output) {
  int status = std::system((command + " > '" + outputFile + "' 2>&1").c_str());
  *output = dbtest::readFile(outputFile);
  return status;
}

std::string diagnostic() {
  SQLCHAR state[6] = {}, message[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(SQL_HANDLE_STMT, dbStatementHandle, 1, state, &native, message, sizeof message,
                &length);
  return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
}

// Runs a query and writes its result line: id, status, -1, types, decimals, rows.
std::string queryLine(const Case& c) {
  std::ostringstream line;
  SQLRETURN rc = SQLExecDirect(dbStatementHandle, (SQLCHAR*)c.sql.c_str(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    ADD_FAILURE() << c.id << ": " << diagnostic() << "\n  " << c.sql;
    line << c.id << '\t' << rc << "\t-1";
    return line.str();
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(dbStatementHandle, &columns);
  std::string types, decimals;
  for (SQLUSMALLINT i = 1; i <= columns; ++i) {
    SQLCHAR name[64];
    SQLSMALLINT nameLength, type, digits, nullable;
    SQLULEN size;
    SQLDescribeCol(dbStatementHandle, i, name, sizeof name, &nameLength, &type, &size, &digits,
                   &nullable);
    types += std::to_string(type) + ",";
    decimals += std::to_string(digits) + ",";
  }
  std::string rows;
  while (SQL_SUCCEEDED(rc = SQLFetch(dbStatementHandle))) {
    if (!rows.empty()) rows += ';';
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      char value[1024] = {};
      SQLLEN indicator = 0;
      SQLGetData(dbStatementHandle, i, SQL_C_CHAR, value, sizeof value, &indicator);
      if (i > 1) rows += ',';
      rows += indicator == SQL_NULL_DATA ? std::string("~") : "x" + hexOf(value, strlen(value));
    }
  }
  EXPECT_EQ(SQL_NO_DATA, rc) << c.id << ": the fetch failed: " << diagnostic();
  SQLCloseCursor(dbStatementHandle);
  line << c.id << "\t0\t-1\t" << types << '\t' << decimals << '\t' << rows;
  return line.str();
}

// A statement that writes, through dbExecute as the service runs it.
std::string execLine(const Case& c) {
  RequestRecord record;
  memset(&record, 0, sizeof record);
  EXPECT_LT(c.sql.size(), sizeof record.text) << c.id;
  snprintf(record.text, sizeof record.text, "%s", c.sql.c_str());
  int16_t result = dbExecute(&record);
  EXPECT_EQ(0, result) << c.id << ": " << record.text << "\n  " << c.sql;
  EXPECT_EQ(c.expectedRows, long(+record.rowCount)) << c.id << ": rows changed\n  " << c.sql;
  return c.id + "\t" + std::to_string(result) + "\t" + std::to_string(record.rowCount);
}

std::vector<Case> parseCases(const std::string& listing) {
  std::vector<Case> cases;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, '\t')) parts.push_back(part);
    if (parts.size() < 3) continue;
    Case c{parts[0], parts[1], fromHex(parts[2])};
    if (parts.size() > 3 && !parts[3].empty()) c.expectedRows = std::stol(parts[3]);
    cases.push_back(c);
  }
  return cases;
}

// Generates a hotel with mkhotel (extra options appended) and runs the three passes on it.
void runDifferential(const std::string& mkhotelOptions) {
  dbtest::DataDir dir;
  std::string output;
  ASSERT_EQ(0, run(std::string(kMkhotel) + " '" + dir.root() +
                       "' --rooms 24 --days 20 --seed 11 --end 20240315" + mkhotelOptions,
                   dir.path("mkhotel.out"), &output))
      << output;
  ASSERT_EQ(1, dbConnect());
  platform::SystemTime now;
  platform::getLocalTime(&now);
  char today[16];
  snprintf(today, sizeof today, "%04d%02d%02d", now.year, now.month, now.day);
  std::string helper = std::string("/usr/bin/python3 ") + kHelper + " ";
  std::string args = "'" + dir.root() + "' ";

  for (int phase = 1; phase <= 3; ++phase) {
    SCOPED_TRACE("pass " + std::to_string(phase));
    std::string listing;
    ASSERT_EQ(0, run(helper + "list " + args + std::to_string(phase) + " " + today,
                     dir.path("list.out"), &listing))
        << listing;
    std::vector<Case> cases = parseCases(listing);
    ASSERT_FALSE(cases.empty()) << listing;
    std::string results;
    for (const Case& c : cases) {
      results += (c.kind == "exec" ? execLine(c) : queryLine(c)) + "\n";
    }
    if (phase == 2) continue;
    dbtest::writeFile(dir.path("results.txt"), results);
    std::string report;
    EXPECT_EQ(0, run(helper + "compare " + args + std::to_string(phase) + " " + today + " '" +
                         dir.path("results.txt") + "'",
                     dir.path("compare.out"), &report))
        << report;
    if (std::getenv("HOTEL_DIFF_VERBOSE") != nullptr) printf("%s", report.c_str());
  }
  dbDisconnect();
}

TEST(DifferentialTest, ConsistentHotel) { runDifferential(""); }

// Every kind of inconsistency mkhotel can plant, one per audit check, so that each listing
// and follow-up of the audit has rows to compare.
TEST(DifferentialTest, HotelWithEveryAuditFinding) {
  dbtest::DataDir scratch;
  std::string kinds;
  ASSERT_EQ(0, run(std::string(kMkhotel) + " --inject list", scratch.path("kinds.out"), &kinds));
  std::istringstream in(kinds);
  std::string line, names;
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find(' '));
    if (!name.empty()) names += (names.empty() ? "" : ",") + name;
  }
  ASSERT_FALSE(names.empty()) << kinds;
  runDifferential(" --inject " + names);
}

}  // namespace
