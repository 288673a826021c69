// The ODBC 3 interface of the engine, linked straight into the service (no driver manager):
// environment, connection and statement handles, connecting to a data source's folder,
// executing statements into a materialised result, fetching, describing and converting
// columns, and diagnostic records.
//
// Ownership: every handle is a heap object owned by the caller between SQLAllocHandle and
// SQLFreeHandle. All state lives in the handles, so the same code can be built as a driver.
// Threads: one handle is used by one thread at a time; different connections may be used on
// different threads at once.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sql/engine.h"
#include "sql/lexer.h"

namespace {

// Prepended to the message of every diagnostic recorded through HandleBase.
const char* kPrefix = "[VFP Engine]";
// Tag values stored in each handle so that handleOf can tell an environment, a connection and a
// statement apart before casting.
enum HandleKind : int { kEnvKind = 0x454e5631, kDbcKind = 0x44424331, kStmtKind = 0x53544d31 };

// One diagnostic record: the SQLSTATE, the native error code and the message text.
struct Diag {
  std::string state;
  int native = 0;
  std::string message;
};

// Common base of the three handle kinds. Most entry points call clear() when they start, so
// SQLGetDiagRec reports the records of the latest call on that handle; SQLGetDiagRec itself does
// not clear them.
struct HandleBase {
  int kind;
  std::vector<Diag> diags;
  explicit HandleBase(int k) : kind(k) {}
  void clear() { diags.clear(); }
  // error() records the diagnostic and returns SQL_ERROR, so a failing path can return in one
  // statement. info() only records; its callers then return SQL_SUCCESS_WITH_INFO themselves.
  SQLRETURN error(const char* state, int native, const std::string& text) {
    diags.push_back(Diag{state, native, std::string(kPrefix) + text});
    return SQL_ERROR;
  }
  void info(const char* state, const std::string& text) {
    diags.push_back(Diag{state, 0, std::string(kPrefix) + text});
  }
};

struct Env : HandleBase {
  // Starts as ODBC 3 and is replaced through SQLSetEnvAttr with SQL_ATTR_ODBC_VERSION.
  int version = SQL_OV_ODBC3;
  Env() : HandleBase(kEnvKind) {}
};

// SQLDriverConnect sets connected and folder together. folder is the data source directory that
// every statement on this connection runs against. SQLDisconnect clears connected but keeps
// folder.
struct Dbc : HandleBase {
  Env* env = nullptr;
  bool connected = false;
  std::string folder;
  Dbc() : HandleBase(kDbcKind) {}
};

// rs is the materialised result of the last SQLExecDirect that produced columns, or null. rowCount
// is the engine's count for that statement, and -1 before any statement ran or after one failed.
struct Stmt : HandleBase {
  Dbc* dbc = nullptr;
  std::unique_ptr<sql::ResultSet> rs;
  long long rowCount = -1;
  long long cursor = -1;  // row index; -1 before the first fetch
  // A partColumn of 0 means no column is being read in pieces, since column numbers start at 1.
  // SQLFetch and SQLExecDirect reset it.
  int partColumn = 0;     // SQLGetData in pieces: column and bytes already delivered
  size_t partOffset = 0;
  std::string text;  // scratch for conversions
  Stmt() : HandleBase(kStmtKind) {}
};

// Returns h as a T only when its tag equals kind. A null handle, or a handle of another kind,
// gives nullptr, which the entry points answer with SQL_INVALID_HANDLE.
template <typename T>
T* handleOf(SQLHANDLE h, int kind) {
  if (!h) return nullptr;
  HandleBase* b = static_cast<HandleBase*>(h);
  return b->kind == kind ? static_cast<T*>(b) : nullptr;
}

std::string upper(std::string s) { return sql::upperAscii(s); }

// Removes leading and trailing spaces, tabs and line breaks; an all-blank string gives an empty
// one.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The value of key (upper case) in a connection string "KEY=value;...": the last one given,
// or "" when the key is missing.
std::string connectionValue(const std::string& conn, const std::string& key) {
  // Splits the text on ';' and each part on its first '='. Keys are trimmed and upper-cased before
  // the comparison, values are trimmed, and a later pair overwrites an earlier one. For example,
  // "dsn=a; SourceDB = /data ;" gives "/data" for SOURCEDB.
  std::string value;
  size_t pos = 0;
  // The loop runs while pos <= size, so the text after the last ';' is examined even when no ';'
  // ends it. A trailing ';' leaves an empty last part, which has no '=' and is ignored.
  while (pos <= conn.size()) {
    size_t semi = conn.find(';', pos);
    if (semi == std::string::npos) semi = conn.size();
    std::string part = conn.substr(pos, semi - pos);
    size_t eq = part.find('=');
    if (eq != std::string::npos && upper(trim(part.substr(0, eq))) == key)
      value = trim(part.substr(eq + 1));
    pos = semi + 1;
  }
  return value;
}

// SourceDB of [dsn] in ${ODBCSYSINI:-/etc}/odbc.ini, or "" when missing.
std::string sourceDbOf(const std::string& dsn) {
  // An unset or empty ODBCSYSINI falls back to /etc. A file that cannot be opened reads as empty,
  // and the result is then "".
  const char* dir = getenv("ODBCSYSINI");
  std::string path = std::string(dir && *dir ? dir : "/etc") + "/odbc.ini";
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A header turns inSection on only for the section named dsn, compared without regard to case.
    // Every other header, and a header with no ']', turns it off.
    if (line[0] == '[') {
      size_t close = line.find(']');
      inSection =
          close != std::string::npos && upper(trim(line.substr(1, close - 1))) == upper(dsn);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Returns the first SourceDB key found in the matching section; key names are compared without
    // regard to case.
    if (upper(trim(line.substr(0, eq))) == "SOURCEDB") return trim(line.substr(eq + 1));
  }
  return std::string();
}

// First tries the name translated by platform::hostPath when that call returns 0, then the name as
// given. Filesystem errors are caught in ec and count as "not a directory".
bool folderExists(const std::string& folder) {
  std::error_code ec;
  std::string host;
  if (platform::hostPath(folder.c_str(), &host) == 0 && std::filesystem::is_directory(host, ec))
    return true;
  return std::filesystem::is_directory(folder, ec);
}

// Copies s into an ODBC output buffer of cap bytes, including the terminating NUL. *len always
// receives the full length, so a caller can size a larger buffer from it. With s = "abcdef" and
// cap 4, the buffer receives "abc", *len is 6 and *truncated is true. A null buffer or a cap of 0
// or less writes only *len and leaves *truncated unchanged.
void copyOut(const std::string& s, SQLCHAR* out, SQLSMALLINT cap, SQLSMALLINT* len,
             bool* truncated) {
  if (len) *len = (SQLSMALLINT)s.size();
  if (out && cap > 0) {
    size_t n = s.size() < (size_t)cap - 1 ? s.size() : (size_t)cap - 1;
    memcpy(out, s.data(), n);
    out[n] = 0;
    if (truncated) *truncated = n < s.size();
  }
}

// Maps a column's type letter to an ODBC SQL type, a column size and decimal digits. Letters
// without a case keep SQL_CHAR with the column width as the size.
void describe(const sql::ColType& t, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits) {
  SQLSMALLINT ty = SQL_CHAR;
  SQLULEN sz = t.width;
  SQLSMALLINT d = 0;
  switch (t.type) {
    case 'C':
      ty = SQL_CHAR;
      sz = t.width;
      break;
    case 'N':
    case 'F':
      ty = SQL_NUMERIC;
      // The precision is the width less one, or less two when there are decimals. Width 8 with 2
      // decimals gives 6; width 5 with no decimals gives 4.
      sz = t.decimals == 0 ? t.width - 1 : t.width - 2;
      d = (SQLSMALLINT)t.decimals;
      break;
    case 'Y':
      ty = SQL_NUMERIC;
      sz = 19;
      d = 4;
      break;
    case 'I':
      ty = SQL_INTEGER;
      sz = 10;
      break;
    case 'B':
      ty = SQL_DOUBLE;
      sz = 15;
      d = (SQLSMALLINT)t.decimals;
      break;
    case 'D':
      ty = SQL_TYPE_DATE;
      sz = 10;
      break;
    case 'T':
      ty = SQL_TYPE_TIMESTAMP;
      sz = 19;
      break;
    case 'L':
      ty = SQL_BIT;
      sz = 1;
      break;
    case 'M':
      ty = SQL_LONGVARCHAR;
      sz = 2147483647;
      break;
  }
  if (type) *type = ty;
  if (size) *size = sz;
  if (digits) *digits = d;
}

// Returns a value as text in one or more pieces. The value is formatted again into s->text on
// every call, and partColumn and partOffset record how far a column has been delivered.
SQLRETURN getChar(Stmt* s, int col, const sql::Value& v, const sql::ColType& t, SQLPOINTER target,
                  SQLLEN cap, SQLLEN* ind) {
  sql::valueText(v, t, &s->text);
  // Continues from partOffset only when the previous piece came from this same column; any other
  // column starts at 0.
  size_t offset = s->partColumn == col ? s->partOffset : 0;
  // Once a value has been fully delivered, the next call on the same column returns SQL_NO_DATA.
  // The offset > 0 test lets an empty value return SQL_SUCCESS on its first call.
  if (offset > 0 && offset >= s->text.size()) return SQL_NO_DATA;
  size_t rest = s->text.size() - offset;
  // *ind gets the bytes still to come from this offset, not the number of bytes copied.
  if (ind) *ind = (SQLLEN)rest;
  // Without a buffer nothing is copied and the offset does not move, so the call only reports the
  // length.
  if (!target || cap <= 0) {
    if (rest > 0) {
      s->info("01004", "String data, right truncated.");
      return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
  }
  // Copies at most cap - 1 bytes and always adds a NUL. For example, a 10-byte value read with cap
  // 4 comes back as 3, 3, 3 and 1 bytes, with *ind 10, 7, 4 and 1. The first three calls give
  // 01004, the fourth SQL_SUCCESS and a fifth SQL_NO_DATA.
  size_t n = rest < (size_t)cap - 1 ? rest : (size_t)cap - 1;
  memcpy(target, s->text.data() + offset, n);
  static_cast<char*>(target)[n] = 0;
  s->partColumn = col;
  s->partOffset = offset + n;
  if (n < rest) {
    s->info("01004", "String data, right truncated.");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// Converts column col (1-based, range checked by SQLGetData) of the row at the cursor to the
// requested C type.
SQLRETURN getData(Stmt* s, int col, SQLSMALLINT type, SQLPOINTER target, SQLLEN cap, SQLLEN* ind) {
  const sql::ResultSet& rs = *s->rs;
  const sql::Value& v = rs.row((size_t)s->cursor)[col - 1];
  const sql::ColType& t = rs.types[col - 1];
  // A NULL needs an indicator to report SQL_NULL_DATA. A character target also receives an empty
  // string when a buffer is given.
  if (v.isNull()) {
    if (!ind) return s->error("22002", 0, "Indicator variable required but not supplied.");
    *ind = SQL_NULL_DATA;
    if ((type == SQL_C_CHAR || type == SQL_C_DEFAULT) && target && cap > 0)
      static_cast<char*>(target)[0] = 0;
    return SQL_SUCCESS;
  }
  switch (type) {
    case SQL_C_CHAR:
    case SQL_C_DEFAULT:
      return getChar(s, col, v, t, target, cap, ind);
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT:
    case SQL_C_BIT: {
      double d;
      long long i;
      // A logical value's integer field is turned into a number with no decimals. Strings must
      // parse as decimals, or the call fails with 22018. Any other kind is refused with 07006.
      if (v.kind == sql::Kind::Num || v.kind == sql::Kind::Dbl || v.kind == sql::Kind::Bool) {
        sql::Value r = v.kind == sql::Kind::Bool ? sql::numValue(v.i, 0) : v;
        d = sql::toDouble(r);
      } else if (v.kind == sql::Kind::Str) {
        sql::Value p;
        if (!sql::parseDecimal(v.s, v.len, &p))
          return s->error("22018", 0, "Invalid character value for the conversion.");
        d = sql::toDouble(p);
      } else {
        return s->error("07006", 0, "Restricted data type attribute violation.");
      }
      // The integer conversion truncates toward zero. For example, 3.7 requested as SQL_C_LONG
      // stores 3 and returns SQL_SUCCESS_WITH_INFO with 01S07. SQL_C_BIT stores 1 for any non-zero
      // integer part and never gives that warning.
      i = (long long)d;
      if (type == SQL_C_DOUBLE) {
        if (target) *static_cast<double*>(target) = d;
        if (ind) *ind = 8;
        return SQL_SUCCESS;
      }
      if (type == SQL_C_FLOAT) {
        if (target) *static_cast<float*>(target) = (float)d;
        if (ind) *ind = 4;
        return SQL_SUCCESS;
      }
      if (type == SQL_C_SBIGINT) {
        if (target) *static_cast<long long*>(target) = i;
        if (ind) *ind = 8;
      } else if (type == SQL_C_SHORT || type == SQL_C_SSHORT) {
        if (target) *static_cast<short*>(target) = (short)i;
        if (ind) *ind = 2;
      } else if (type == SQL_C_BIT) {
        if (target) *static_cast<unsigned char*>(target) = i != 0;
        if (ind) *ind = 1;
      } else {
        if (target) *static_cast<SQLINTEGER*>(target) = (SQLINTEGER)i;
        if (ind) *ind = 4;
      }
      if ((double)i != d && type != SQL_C_BIT) {
        s->info("01S07", "Fractional truncation.");
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP: {
      if (v.kind != sql::Kind::Date && v.kind != sql::Kind::DateTime)
        return s->error("07006", 0, "Restricted data type attribute violation.");
      // A Date is read as a day number. A DateTime is read as seconds and split into a day and the
      // seconds within it, so 3661 seconds into a day give 01:01:01.
      int64_t day = v.kind == sql::Kind::Date ? v.i : v.i / 86400;
      int64_t secs = v.kind == sql::Kind::DateTime ? v.i % 86400 : 0;
      int y = 0, m = 0, d = 0;
      // Day 0 is not passed to civilFromDay; it stays as year, month and day 0.
      if (day != 0) sql::civilFromDay(day, &y, &m, &d);
      if (type == SQL_C_TYPE_DATE || type == SQL_C_DATE) {
        SQL_DATE_STRUCT ds{(SQLSMALLINT)y, (SQLUSMALLINT)m, (SQLUSMALLINT)d};
        if (target) memcpy(target, &ds, sizeof ds);
        if (ind) *ind = sizeof ds;
      } else {
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = (SQLSMALLINT)y;
        ts.month = (SQLUSMALLINT)m;
        ts.day = (SQLUSMALLINT)d;
        ts.hour = (SQLUSMALLINT)(secs / 3600);
        ts.minute = (SQLUSMALLINT)(secs / 60 % 60);
        ts.second = (SQLUSMALLINT)(secs % 60);
        if (target) memcpy(target, &ts, sizeof ts);
        if (ind) *ind = sizeof ts;
      }
      return SQL_SUCCESS;
    }
    default:
      return s->error("HYC00", 0, "Optional feature not implemented.");
  }
}

}  // namespace

extern "C" {

// An environment needs no input handle, a connection needs an environment, and a statement needs
// an open connection; without one, 08003 is recorded on the connection. Allocation uses nothrow
// new, so running out of memory leaves *output null and returns SQL_ERROR.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  if (!output) return SQL_ERROR;
  *output = SQL_NULL_HANDLE;
  switch (type) {
    case SQL_HANDLE_ENV:
      *output = new (std::nothrow) Env();
      break;
    case SQL_HANDLE_DBC: {
      Env* env = handleOf<Env>(input, kEnvKind);
      if (!env) return SQL_INVALID_HANDLE;
      Dbc* d = new (std::nothrow) Dbc();
      if (d) d->env = env;
      *output = d;
      break;
    }
    case SQL_HANDLE_STMT: {
      Dbc* dbc = handleOf<Dbc>(input, kDbcKind);
      if (!dbc) return SQL_INVALID_HANDLE;
      dbc->clear();
      if (!dbc->connected) return dbc->error("08003", 0, "Connection not open.");
      Stmt* s = new (std::nothrow) Stmt();
      if (s) s->dbc = dbc;
      *output = s;
      break;
    }
    default:
      return SQL_ERROR;
  }
  return *output ? SQL_SUCCESS : SQL_ERROR;
}

// Each kind must be freed with its own type code, because handleOf checks the tag. The tag is set
// to 0 before delete.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: {
      Env* e = handleOf<Env>(handle, kEnvKind);
      if (!e) return SQL_INVALID_HANDLE;
      e->kind = 0;
      delete e;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC: {
      Dbc* d = handleOf<Dbc>(handle, kDbcKind);
      if (!d) return SQL_INVALID_HANDLE;
      d->kind = 0;
      delete d;
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
      Stmt* s = handleOf<Stmt>(handle, kStmtKind);
      if (!s) return SQL_INVALID_HANDLE;
      s->kind = 0;
      delete s;
      return SQL_SUCCESS;
    }
  }
  // An unknown handle type gives SQL_ERROR rather than SQL_INVALID_HANDLE.
  return SQL_ERROR;
}

// Only SQL_ATTR_ODBC_VERSION is stored; any other attribute is accepted and ignored with
// SQL_SUCCESS.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  Env* e = handleOf<Env>(env, kEnvKind);
  if (!e) return SQL_INVALID_HANDLE;
  e->clear();
  if (attr == SQL_ATTR_ODBC_VERSION) e->version = (int)(intptr_t)value;
  return SQL_SUCCESS;
}

// A SOURCEDB given in the connection string wins; otherwise the DSN is looked up in odbc.ini.
SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLen,
                                   SQLCHAR* out, SQLSMALLINT outCap, SQLSMALLINT* outLen,
                                   SQLUSMALLINT) {
  Dbc* d = handleOf<Dbc>(hdbc, kDbcKind);
  if (!d) return SQL_INVALID_HANDLE;
  d->clear();
  if (d->connected) return d->error("08002", 0, "Connection name in use.");
  if (!in) return d->error("HY009", 0, "Invalid use of null pointer.");
  // inLen is SQL_NTS for a NUL-terminated string, or else a byte count; any other negative count
  // reads as an empty string.
  std::string conn = inLen == SQL_NTS ? std::string((const char*)in)
                                      : std::string((const char*)in, inLen < 0 ? 0 : inLen);
  std::string dsn = connectionValue(conn, "DSN"), folder = connectionValue(conn, "SOURCEDB");
  if (folder.empty() && !dsn.empty()) folder = sourceDbOf(dsn);
  if (folder.empty())
    return d->error("IM002", 0, "Data source name not found and no default driver specified.");
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // By this point the trailing '/' or '\' have been removed: "/data//" became "/data", and "/"
  // stays as it is. The folder must exist as a directory before the connection is marked open.
  if (!folderExists(folder))
    return d->error("08001", 0, "Data source folder '" + folder + "' does not exist.");
  // folder and connected change only after every check has passed, so a failed attempt leaves the
  // handle unconnected.
  d->folder = folder;
  d->connected = true;
  bool truncated = false;
  // The connection string returned is the input unchanged. If it is truncated, 01004 is recorded,
  // but the connection stays open.
  copyOut(conn, out, outCap, outLen, &truncated);
  if (truncated) {
    d->info("01004", "String data, right truncated.");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// Only clears connected; folder and any statements on the connection are left as they are.
SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  Dbc* d = handleOf<Dbc>(hdbc, kDbcKind);
  if (!d) return SQL_INVALID_HANDLE;
  d->clear();
  if (!d->connected) return d->error("08003", 0, "Connection not open.");
  d->connected = false;
  return SQL_SUCCESS;
}

// Every per-statement field is reset first, so a failed call leaves no result, a row count of -1
// and no piecewise read in progress.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER len) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  s->rs.reset();
  s->cursor = -1;
  s->rowCount = -1;
  s->partColumn = 0;
  if (!text) return s->error("HY009", 0, "Invalid use of null pointer.");
  std::string_view statement = len == SQL_NTS
                                   ? std::string_view((const char*)text)
                                   : std::string_view((const char*)text, len < 0 ? 0 : len);
  auto rs = std::make_unique<sql::ResultSet>();
  long long count = 0;
  sql::SqlError err;
  // The engine fills rs and count, or else fills err, whose SQLSTATE, native code and text become
  // the diagnostic record.
  if (sql::executeStatement(s->dbc->folder, statement, rs.get(), &count, &err) != 0)
    return s->error(err.state.c_str(), err.native, err.text);
  s->rowCount = count;
  // Only a result that has columns is kept as a cursor; statements without columns keep only their
  // count.
  if (!rs->names.empty()) {
    s->rs = std::move(rs);
    return SQL_SUCCESS;
  }
  // A searched UPDATE or DELETE that touched nothing reports SQL_NO_DATA, as ODBC 3 says.
  size_t i = 0;
  // Skips leading spaces, tabs and line breaks, then upper-cases the next four bytes. "  delete
  // from t where x = 1" gives DELE, which with a count of 0 returns SQL_NO_DATA.
  while (i < statement.size() && (statement[i] == ' ' || statement[i] == '\t' ||
                                  statement[i] == '\r' || statement[i] == '\n'))
    i++;
  std::string head = sql::upperAscii(statement.substr(i, 4));
  if (count == 0 && (head == "UPDA" || head == "DELE")) return SQL_NO_DATA;
  return SQL_SUCCESS;
}

// Reports the count of the last executed statement, or -1 when none ran or it failed.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* count) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (count) *count = (SQLLEN)s->rowCount;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* count) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  // Gives 0 when no result is open, as after DML, a failure or a closed cursor.
  if (count) *count = s->rs ? (SQLSMALLINT)s->rs->names.size() : 0;
  return SQL_SUCCESS;
}

// Moves a forward-only cursor one row and ends any piecewise read. With 2 rows, fetches reach rows
// 0 and 1, then return SQL_NO_DATA with the cursor parked at 2, where SQLGetData fails with 24000.
SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (!s->rs) return s->error("24000", 0, "Invalid cursor state.");
  s->partColumn = 0;
  if (s->cursor + 1 >= (long long)s->rs->rows) {
    s->cursor = (long long)s->rs->rows;
    return SQL_NO_DATA;
  }
  s->cursor++;
  return SQL_SUCCESS;
}

// Names and types come from the materialised result, and valid column numbers run from 1 to the
// number of names. Nullability is reported as unknown.
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT cap,
                                 SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLULEN* size,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (!s->rs) return s->error("07005", 0, "Prepared statement has no result set.");
  if (col < 1 || col > s->rs->names.size())
    return s->error("07009", 0, "Invalid descriptor index.");
  bool truncated = false;
  copyOut(s->rs->names[col - 1], name, cap, nameLen, &truncated);
  describe(s->rs->types[col - 1], type, size, digits);
  if (nullable) *nullable = SQL_NULLABLE_UNKNOWN;
  if (truncated) {
    s->info("01004", "String data, right truncated.");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// Needs a fetched row: before the first SQLFetch, or after SQL_NO_DATA, the call fails with 24000.
SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER target,
                             SQLLEN cap, SQLLEN* ind) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (!s->rs || s->cursor < 0 || s->cursor >= (long long)s->rs->rows)
    return s->error("24000", 0, "Invalid cursor state.");
  if (col < 1 || col > s->rs->names.size())
    return s->error("07009", 0, "Invalid descriptor index.");
  return getData(s, col, type, target, cap, ind);
}

// Drops the result but keeps rowCount. With no result open this is an error, unlike SQLFreeStmt
// with SQL_CLOSE.
SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT hstmt) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (!s->rs) return s->error("24000", 0, "Invalid cursor state.");
  s->rs.reset();
  s->cursor = -1;
  return SQL_SUCCESS;
}

// SQL_DROP frees the statement, and SQL_CLOSE drops its result without error even when none is
// open. Any other option succeeds and changes nothing.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  Stmt* s = handleOf<Stmt>(hstmt, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
  if (option == SQL_CLOSE) {
    s->rs.reset();
    s->cursor = -1;
  }
  return SQL_SUCCESS;
}

// Reads record rec (counted from 1) without clearing the records. rec below 1 gives SQL_ERROR, and
// a number past the last record gives SQL_NO_DATA.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT rec, SQLCHAR* state,
                                SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT cap,
                                SQLSMALLINT* len) {
  int kind = type == SQL_HANDLE_ENV    ? kEnvKind
             : type == SQL_HANDLE_DBC  ? kDbcKind
             : type == SQL_HANDLE_STMT ? kStmtKind
                                       : 0;
  HandleBase* h = handleOf<HandleBase>(handle, kind);
  if (!h) return SQL_INVALID_HANDLE;
  if (rec < 1) return SQL_ERROR;
  if ((size_t)rec > h->diags.size()) return SQL_NO_DATA;
  const Diag& d = h->diags[rec - 1];
  if (state) {
    // At most five characters of the SQLSTATE are copied, followed by a NUL, so the buffer needs
    // six bytes.
    memcpy(state, d.state.c_str(), d.state.size() < 5 ? d.state.size() : 5);
    state[d.state.size() < 5 ? d.state.size() : 5] = 0;
  }
  if (native) *native = d.native;
  bool truncated = false;
  copyOut(d.message, message, cap, len, &truncated);
  // A truncated message is reported only through the return code; no record is added.
  return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // extern "C"
