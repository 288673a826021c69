// Test helpers: temporary folders and an ODBC client of the engine.
#include "tests/sql/sql_test_support.h"

#include <unistd.h>

#include <filesystem>

#include "platform/file.h"
#include "sql/engine.h"

namespace sqltest {

namespace {

// The root folder, removed with everything in it when the test process ends.
struct Root {
  std::string path;
  // The process id in the name keeps test processes that run side by side in separate folders.
  Root() {
    path =
        std::filesystem::temp_directory_path().string() + "/sql_tests." + std::to_string(getpid());
    std::filesystem::create_directories(path);
    // File access by the engine is confined to this folder.
    platform::setConfinementRoot(path.c_str());
  }
  ~Root() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& testRoot() {
  // Built on first use; its destructor runs at process exit and removes every test folder.
  static Root root;
  return root.path;
}

TempFolder::TempFolder() {
  static int counter = 0;
  // Folders are numbered case1, case2 and so on within the process; remove_all clears anything
  // left at that path.
  path_ = testRoot() + "/case" + std::to_string(++counter);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Client::Client(const std::string& folder) {
  // ODBC 3 behaviour is requested before the connection handle is allocated.
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, SQL_IS_INTEGER);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  std::string conn = "SourceDB=" + folder;
  SQLCHAR out[512];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, out, sizeof out,
                                  &outLen, SQL_DRIVER_COMPLETE);
  // Counts as connected only when the connect succeeded and a statement handle was allocated.
  connected_ = SQL_SUCCEEDED(rc) && SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_) == SQL_SUCCESS;
}

Client::~Client() {
  if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
  if (connected_) SQLDisconnect(dbc_);
  if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

Outcome Client::run(const std::string& statement) {
  Outcome o;
  o.rc = SQLExecDirect(stmt_, (SQLCHAR*)statement.c_str(), SQL_NTS);
  // Only the first diagnostic record is kept, and no result columns are read.
  if (o.rc == SQL_ERROR) {
    SQLCHAR state[6] = {0}, msg[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, state, &native, msg, sizeof msg, &len) ==
        SQL_SUCCESS) {
      o.state = (const char*)state;
      o.native = native;
      o.message = (const char*)msg;
    }
    return o;
  }
  SQLLEN count = 0;
  SQLRowCount(stmt_, &count);
  o.rowCount = count;
  SQLSMALLINT cols = 0;
  SQLNumResultCols(stmt_, &cols);
  for (SQLUSMALLINT c = 1; c <= cols; c++) {
    SQLCHAR name[64] = {0};
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt_, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
    o.names.push_back((const char*)name);
    o.types.push_back(type);
    o.sizes.push_back(size);
    o.digits.push_back(digits);
  }
  // A statement with no result set has no columns, so no fetch is made and no cursor is closed.
  while (cols > 0 && SQLFetch(stmt_) == SQL_SUCCESS) {
    std::vector<std::string> row;
    for (SQLUSMALLINT c = 1; c <= cols; c++) {
      std::string value;
      char buf[300];
      SQLLEN ind = 0;
      SQLRETURN rc;
      // A value is read in 299-character pieces plus a terminator. SQL_SUCCESS_WITH_INFO means
      // more remains, and ind may be negative when the driver gives no total. A 700-byte value
      // comes as 299, 299, then 102.
      while ((rc = SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind)) == SQL_SUCCESS ||
             rc == SQL_SUCCESS_WITH_INFO) {
        if (ind == SQL_NULL_DATA) {
          value = "NULL";
          break;
        }
        size_t got = ind >= 0 && (size_t)ind < sizeof buf - 1 ? (size_t)ind : sizeof buf - 1;
        value.append(buf, got);
        if (rc == SQL_SUCCESS) break;
      }
      row.push_back(value);
    }
    o.rows.push_back(row);
  }
  // Closing the cursor lets the one statement handle run the next statement.
  if (cols > 0) SQLCloseCursor(stmt_);
  return o;
}

void copyFolder(const std::string& from, const std::string& to) {
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (e.is_regular_file())
      std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
}

std::string engineRows(const std::string& folder, const std::string& statement) {
  sql::ResultSet rs;
  long long count = 0;
  sql::SqlError error;
  if (sql::executeStatement(folder, statement, &rs, &count, &error) != 0)
    return "error " + std::to_string(error.native) + ": " + error.text;
  std::string out;
  for (size_t r = 0; r < rs.rows; r++)
    for (size_t c = 0; c < rs.names.size(); c++) {
      const sql::Value& v = rs.row(r)[c];
      // Any value that is not a string is printed as its integer member.
      out += v.kind == sql::Kind::Str ? std::string(v.str()) : std::to_string(v.i);
      out += c + 1 < rs.names.size() ? "," : ";";
    }
  return out;
}

}  // namespace sqltest
