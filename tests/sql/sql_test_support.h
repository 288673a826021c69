// Helpers for the SQL engine's tests: a temporary data folder inside the confinement root,
// and a small client that drives the engine through its ODBC calls and collects rows as the
// SQL_C_CHAR text the service reads, plus the diagnostic record of a failure.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace sqltest {

// The folder every test's data lives under; set as the file layer's confinement root.
const std::string& testRoot();

// A fresh empty folder under testRoot(), removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Outcome {
  SQLRETURN rc = SQL_SUCCESS;
  std::string state;  // of the first diagnostic record
  int native = 0;
  std::string message;
  long long rowCount = 0;
  std::vector<std::string> names;
  std::vector<SQLSMALLINT> types;
  std::vector<SQLULEN> sizes;
  std::vector<SQLSMALLINT> digits;
  std::vector<std::vector<std::string>> rows;  // NULL as "NULL"
};

class Client {
 public:
  explicit Client(const std::string& folder);
  ~Client();
  bool connected() const { return connected_; }
  Outcome run(const std::string& statement);
  SQLHSTMT statement() const { return stmt_; }

 private:
  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  SQLHSTMT stmt_ = SQL_NULL_HANDLE;
  bool connected_ = false;
};

// Runs `statement` straight through the engine on `folder`: its rows as "a,b;c,d;" (texts as
// stored, numbers as their scaled integers), or "error <native>: <text>".
std::string engineRows(const std::string& folder, const std::string& statement);

// Copies every file of `from` (not recursive) into folder `to`.
void copyFolder(const std::string& from, const std::string& to);

}  // namespace sqltest
