// The engine as a shared ODBC driver (libhotelvfp.so) for a driver manager such as unixODBC:
// the wrapped calls and the additions a driver manager, isql and pyodbc need beyond what the
// service links: connect by data source name (SourceDB looked up through unixODBC's installer
// library when it is there), prepare and execute, bound columns filled by the fetch, text as
// UTF-16 (SQL_C_WCHAR, converted from GBK), unsigned and tiny integers, empty dates as NULL.
// The catalog, information and attribute calls are in driver_catalog.cpp and
// driver_attributes.cpp, which reach the handles through handles.h.
//
// Built only into the driver library (HOTEL_VFP_DRIVER): this unit compiles the engine's ODBC
// interface (sql/odbc.cpp) in itself, with the few calls it wraps renamed, so that the
// additions reach the statement's result set and the connection's folder; in every other
// build it is empty and the service keeps the interface as it stands.
//
// Ownership: side state of a handle (bindings, prepared text, attributes) lives in maps keyed
// by the handle and is dropped with the handle. Threads: one handle on one thread at a time,
// as the interface says; the maps themselves are guarded by one mutex. The file layer's
// confinement root is process-wide: it is set to the folder of the latest connection.
#ifdef HOTEL_VFP_DRIVER

#define SQLFreeHandle engineFreeHandle
#define SQLFreeStmt engineFreeStmt
#define SQLFetch engineFetch
#define SQLDriverConnect engineDriverConnect
#define SQLExecDirect engineExecDirect
#define SQLGetData engineGetData
#include "sql/odbc.cpp"
#undef SQLFreeHandle
#undef SQLFreeStmt
#undef SQLFetch
#undef SQLDriverConnect
#undef SQLExecDirect
#undef SQLGetData

#include <map>
#include <mutex>

#ifdef HOTEL_HAVE_ODBCINST
#include <odbcinst.h>
#endif

#include "platform/file.h"
#include "service/log.h"
#include "sql/driver/handles.h"

namespace {

using sql::driver::Binding;
using sql::driver::StatementSide;
using sql::driver::statementSide;

std::mutex sideLock;
std::map<const void*, sql::driver::StatementSide> stmtSides;
std::map<const void*, sql::driver::ConnectionSide> dbcSides;

void dropSide(const void* h) {
  std::lock_guard<std::mutex> hold(sideLock);
  stmtSides.erase(h);
  dbcSides.erase(h);
}

HandleBase* anyHandle(SQLHANDLE h) {
  for (int kind : {kEnvKind, kDbcKind, kStmtKind})
    if (HandleBase* b = handleOf<HandleBase>(h, kind)) return b;
  return nullptr;
}

std::string argText(SQLCHAR* text, SQLINTEGER length) {
  if (!text) return std::string();
  if (length == SQL_NTS) return std::string(reinterpret_cast<const char*>(text));
  return std::string(reinterpret_cast<const char*>(text), length < 0 ? 0 : length);
}

// UTF-8 as UTF-16 code units (SQLWCHAR); a malformed byte becomes U+FFFD.
std::u16string utf16Of(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    uint32_t code = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + extra < utf8.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      ok = (c >> 6) == 2;
      code = (code << 6) | (c & 0x3F);
    }
    if (!ok) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

// SQL_C_WCHAR: the column's text (GBK in the tables) as UTF-16, in pieces like SQL_C_CHAR.
SQLRETURN getWide(Stmt* s, SQLHSTMT h, SQLUSMALLINT col, SQLPOINTER target, SQLLEN cap,
                  SQLLEN* ind) {
  StatementSide& side = statementSide(h);
  if (side.wideColumn != col) {
    const sql::Value& v = s->rs->row(static_cast<size_t>(s->cursor))[col - 1];
    if (v.isNull()) {
      if (!ind) return s->error("22002", 0, "Indicator variable required but not supplied.");
      *ind = SQL_NULL_DATA;
      return SQL_SUCCESS;
    }
    sql::valueText(v, s->rs->types[col - 1], &s->text);
    side.wide = utf16Of(consoleTextFromGbk(s->text));
    side.wideColumn = col;
    side.wideOffset = 0;
  } else if (side.wideOffset >= side.wide.size()) {
    return SQL_NO_DATA;
  }
  size_t rest = side.wide.size() - side.wideOffset;
  if (ind) *ind = static_cast<SQLLEN>(rest * sizeof(SQLWCHAR));
  size_t room = cap >= static_cast<SQLLEN>(sizeof(SQLWCHAR)) ? cap / sizeof(SQLWCHAR) - 1 : 0;
  size_t n = rest < room ? rest : room;
  if (target && cap >= static_cast<SQLLEN>(sizeof(SQLWCHAR))) {
    SQLWCHAR* out = static_cast<SQLWCHAR*>(target);
    for (size_t k = 0; k < n; ++k) out[k] = side.wide[side.wideOffset + k];
    out[n] = 0;
  }
  side.wideOffset += n;
  if (n < rest) {
    s->info("01004", "String data, right truncated.");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

// C types the engine's conversions lack, taken through the nearest one they have.
SQLRETURN getNarrowed(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER target, SQLLEN* ind) {
  long long value = 0;
  SQLRETURN r = engineGetData(h, col, SQL_C_SBIGINT, &value, sizeof value, ind);
  if ((r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) || (ind && *ind == SQL_NULL_DATA)) return r;
  size_t width = type == SQL_C_ULONG ? 4 : type == SQL_C_USHORT ? 2 : type == SQL_C_UBIGINT ? 8 : 1;
  if (target) {
    if (width == 8) *static_cast<unsigned long long*>(target) = static_cast<unsigned long long>(value);
    else if (width == 4) *static_cast<SQLUINTEGER*>(target) = static_cast<SQLUINTEGER>(value);
    else if (width == 2) *static_cast<SQLUSMALLINT*>(target) = static_cast<SQLUSMALLINT>(value);
    else *static_cast<signed char*>(target) = static_cast<signed char>(value);
  }
  if (ind) *ind = static_cast<SQLLEN>(width);
  return r;
}

SQLRETURN getDataAnyType(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER target,
                         SQLLEN cap, SQLLEN* ind) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  bool onRow = s->rs && s->cursor >= 0 && s->cursor < static_cast<long long>(s->rs->rows) &&
               col >= 1 && col <= s->rs->names.size();
  if (onRow && (type == SQL_C_TYPE_DATE || type == SQL_C_DATE || type == SQL_C_TYPE_TIMESTAMP ||
                type == SQL_C_TIMESTAMP)) {
    // The empty date has no date structure (it would read as year 0): it goes out as NULL.
    const sql::Value& v = s->rs->row(static_cast<size_t>(s->cursor))[col - 1];
    if ((v.kind == sql::Kind::Date || v.kind == sql::Kind::DateTime) && v.i == 0) {
      s->clear();
      if (!ind) return s->error("22002", 0, "Indicator variable required but not supplied.");
      *ind = SQL_NULL_DATA;
      return SQL_SUCCESS;
    }
  }
  switch (type) {
    case SQL_C_WCHAR:
      s->clear();
      if (!s->rs || s->cursor < 0 || s->cursor >= static_cast<long long>(s->rs->rows))
        return s->error("24000", 0, "Invalid cursor state.");
      if (col < 1 || col > s->rs->names.size()) return s->error("07009", 0, "Invalid descriptor index.");
      return getWide(s, h, col, target, cap, ind);
    case SQL_C_ULONG:
    case SQL_C_USHORT:
    case SQL_C_UBIGINT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
      return getNarrowed(h, col, type, target, ind);
    default:
      return engineGetData(h, col, type, target, cap, ind);
  }
}

// Copies the bound columns of the current row; the first error wins, truncations add up.
SQLRETURN fillBindings(Stmt* s, SQLHSTMT h) {
  const std::map<int, Binding>& bindings = statementSide(h).bindings;
  if (bindings.empty()) return SQL_SUCCESS;
  SQLRETURN result = SQL_SUCCESS;
  std::vector<Diag> kept;
  for (const auto& [column, b] : bindings) {
    if (s->rs == nullptr || column > static_cast<int>(s->rs->names.size())) continue;
    s->partColumn = 0;
    statementSide(h).wideColumn = 0;
    SQLRETURN r = getDataAnyType(h, static_cast<SQLUSMALLINT>(column), b.type, b.target,
                                 b.capacity, b.indicator);
    kept.insert(kept.end(), s->diags.begin(), s->diags.end());
    if (r == SQL_ERROR) result = SQL_ERROR;
    else if (r == SQL_SUCCESS_WITH_INFO && result == SQL_SUCCESS) result = r;
  }
  s->partColumn = 0;
  s->diags = kept;
  return result;
}

SQLRETURN fetchRow(SQLHSTMT h) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  StatementSide& side = statementSide(h);
  SQLRETURN r = SQL_NO_DATA;
  if (side.maxRows == 0 || s->cursor + 1 < static_cast<long long>(side.maxRows)) r = engineFetch(h);
  else s->clear();
  side.wideColumn = 0;
  if (r == SQL_SUCCESS) r = fillBindings(s, h);
  if (side.rowsFetched) *side.rowsFetched = (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO);
  if (side.rowStatus)
    *side.rowStatus = r == SQL_SUCCESS             ? SQL_ROW_SUCCESS
                      : r == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                      : r == SQL_NO_DATA           ? SQL_ROW_NOROW
                                                   : SQL_ROW_ERROR;
  return r;
}

}  // namespace

namespace sql::driver {

bool isStatement(SQLHANDLE h) { return handleOf<Stmt>(h, kStmtKind) != nullptr; }
bool isConnection(SQLHANDLE h) { return handleOf<Dbc>(h, kDbcKind) != nullptr; }
bool isEnvironment(SQLHANDLE h) { return handleOf<Env>(h, kEnvKind) != nullptr; }

void clearDiagnostics(SQLHANDLE h) {
  if (HandleBase* b = anyHandle(h)) b->clear();
}

SQLRETURN addError(SQLHANDLE h, const char* state, const std::string& text) {
  HandleBase* b = anyHandle(h);
  return b ? b->error(state, 0, text) : SQL_INVALID_HANDLE;
}

SQLRETURN addInfo(SQLHANDLE h, const char* state, const std::string& text) {
  HandleBase* b = anyHandle(h);
  if (!b) return SQL_INVALID_HANDLE;
  b->info(state, text);
  return SQL_SUCCESS_WITH_INFO;
}

int diagnosticCount(SQLHANDLE h) {
  HandleBase* b = anyHandle(h);
  return b ? static_cast<int>(b->diags.size()) : 0;
}

StatementSide& statementSide(SQLHSTMT h) {
  std::lock_guard<std::mutex> hold(sideLock);
  return stmtSides[h];
}

ConnectionSide& connectionSide(SQLHDBC h) {
  std::lock_guard<std::mutex> hold(sideLock);
  return dbcSides[h];
}

const ResultSet* currentResult(SQLHSTMT h) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  return s ? s->rs.get() : nullptr;
}

SQLRETURN setResult(SQLHSTMT h, std::unique_ptr<ResultSet> rs) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  s->rowCount = static_cast<long long>(rs->rows);
  s->rs = std::move(rs);
  s->cursor = -1;
  s->partColumn = 0;
  return SQL_SUCCESS;
}

std::string connectionFolder(SQLHANDLE h) {
  Dbc* d = handleOf<Dbc>(h, kDbcKind);
  if (Stmt* s = handleOf<Stmt>(h, kStmtKind)) d = s->dbc;
  return d && d->connected ? d->folder : std::string();
}

bool isConnected(SQLHDBC h) {
  Dbc* d = handleOf<Dbc>(h, kDbcKind);
  return d && d->connected;
}

void describeType(const ColType& t, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits) {
  describe(t, type, size, digits);
}

}  // namespace sql::driver

extern "C" {

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  SQLRETURN r = engineFreeHandle(type, handle);
  if (r == SQL_SUCCESS) dropSide(handle);
  return r;
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT h, SQLUSMALLINT option) {
  if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, h);
  SQLRETURN r = engineFreeStmt(h, option);
  if (r == SQL_SUCCESS && option == SQL_UNBIND) statementSide(h).bindings.clear();
  return r;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLen,
                                   SQLCHAR* out, SQLSMALLINT outCap, SQLSMALLINT* outLen,
                                   SQLUSMALLINT completion) {
  if (!handleOf<Dbc>(h, kDbcKind) || !in) {
    return engineDriverConnect(h, window, in, inLen, out, outCap, outLen, completion);
  }
  std::string conn = argText(in, inLen);
  std::string dsn = connectionValue(conn, "DSN");
#ifdef HOTEL_HAVE_ODBCINST
  // The driver manager's view of the data source (user DSNs in ~/.odbc.ini included), where
  // the engine alone reads only the system file.
  if (!dsn.empty() && connectionValue(conn, "SOURCEDB").empty()) {
    char folder[1024] = "";
    SQLGetPrivateProfileString(dsn.c_str(), "SourceDB", "", folder, sizeof folder, "odbc.ini");
    if (folder[0] != '\0') conn += ";SourceDB=" + std::string(folder);
  }
#endif
  SQLRETURN r = engineDriverConnect(h, window, reinterpret_cast<SQLCHAR*>(conn.data()),
                                    static_cast<SQLSMALLINT>(conn.size()), out, outCap, outLen,
                                    completion);
  Dbc* d = handleOf<Dbc>(h, kDbcKind);
  if (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO) {
    platform::setConfinementRoot(d->folder.c_str());
    sql::driver::connectionSide(h).dsn = dsn;
  }
  return r;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR*, SQLSMALLINT) {
  std::string conn = "DSN=" + argText(dsn, dsnLen);
  return SQLDriverConnect(h, nullptr, reinterpret_cast<SQLCHAR*>(conn.data()),
                          static_cast<SQLSMALLINT>(conn.size()), nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER len) {
  return engineExecDirect(h, text, len);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER len) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (!text) return s->error("HY009", 0, "Invalid use of null pointer.");
  StatementSide& side = statementSide(h);
  side.prepared = argText(text, len);
  side.hasPrepared = true;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT h) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  StatementSide side = statementSide(h);
  if (!side.hasPrepared) {
    s->clear();
    return s->error("HY010", 0, "Function sequence error.");
  }
  return engineExecDirect(h, reinterpret_cast<SQLCHAR*>(side.prepared.data()),
                          static_cast<SQLINTEGER>(side.prepared.size()));
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT h, SQLSMALLINT* count) {
  if (!handleOf<Stmt>(h, kStmtKind)) return SQL_INVALID_HANDLE;
  if (count) *count = 0;  // the dialect here takes no parameter markers
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT h) { return fetchRow(h); }

SQLRETURN SQL_API SQLGetData(SQLHSTMT h, SQLUSMALLINT col, SQLSMALLINT type, SQLPOINTER target,
                             SQLLEN cap, SQLLEN* ind) {
  if (type != SQL_C_WCHAR && handleOf<Stmt>(h, kStmtKind)) statementSide(h).wideColumn = 0;
  return getDataAnyType(h, col, type, target, cap, ind);
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT h, SQLSMALLINT orientation, SQLLEN) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  if (orientation != SQL_FETCH_NEXT) {
    s->clear();
    return s->error("HY106", 0, "Fetch type out of range (forward-only cursor).");
  }
  return fetchRow(h);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                             SQLLEN capacity, SQLLEN* indicator) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  if (column < 1) return s->error("07009", 0, "Invalid descriptor index.");
  StatementSide& side = statementSide(h);
  if (target == nullptr && indicator == nullptr) side.bindings.erase(column);
  else side.bindings[column] = Binding{type, target, capacity, indicator};
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT h) {
  Stmt* s = handleOf<Stmt>(h, kStmtKind);
  if (!s) return SQL_INVALID_HANDLE;
  s->clear();
  return SQL_NO_DATA;  // one result per statement
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT h) {
  return handleOf<Stmt>(h, kStmtKind) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

// Every statement is written when it runs: a commit has nothing left to do, and a rollback
// cannot undo anything, so it is refused rather than reported as done.
SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT completion) {
  HandleBase* b = anyHandle(h);
  if (!b) return SQL_INVALID_HANDLE;
  b->clear();
  if (completion == SQL_ROLLBACK)
    return b->error("HYC00", 0, "Rollback is not supported: every statement was written as it ran.");
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC h, SQLCHAR* in, SQLINTEGER inLen, SQLCHAR* out,
                               SQLINTEGER cap, SQLINTEGER* outLen) {
  Dbc* d = handleOf<Dbc>(h, kDbcKind);
  if (!d) return SQL_INVALID_HANDLE;
  d->clear();
  std::string text = argText(in, inLen);
  SQLSMALLINT length = 0;
  bool truncated = false;
  copyOut(text, out, static_cast<SQLSMALLINT>(cap > 32767 ? 32767 : cap), &length, &truncated);
  if (outLen) *outLen = static_cast<SQLINTEGER>(text.size());
  return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // extern "C"

#endif  // HOTEL_VFP_DRIVER
