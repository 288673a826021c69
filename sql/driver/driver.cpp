// The engine as a shared ODBC driver (libhotelvfp.so) for a driver manager such as unixODBC:
// the calls a driver manager, isql and pyodbc make beyond those the service links (connect by
// data source name, information, catalog, attributes, bound columns, prepare and execute,
// type information).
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
#include "sql/odbc.cpp"
#undef SQLFreeHandle
#undef SQLFreeStmt
#undef SQLFetch
#undef SQLDriverConnect
#undef SQLExecDirect

#include <map>
#include <mutex>

#include "platform/file.h"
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

// Copies the bound columns of the current row; the first error wins, truncations add up.
SQLRETURN fillBindings(Stmt* s, SQLHSTMT h) {
  std::map<int, Binding> bindings = statementSide(h).bindings;
  SQLRETURN result = SQL_SUCCESS;
  std::vector<Diag> kept;
  for (const auto& [column, b] : bindings) {
    if (s->rs == nullptr || column > static_cast<int>(s->rs->names.size())) continue;
    s->partColumn = 0;
    SQLRETURN r = SQLGetData(h, static_cast<SQLUSMALLINT>(column), b.type, b.target, b.capacity,
                             b.indicator);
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
  StatementSide side = statementSide(h);
  SQLRETURN r = SQL_NO_DATA;
  if (side.maxRows == 0 || s->cursor + 1 < static_cast<long long>(side.maxRows)) r = engineFetch(h);
  else s->clear();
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
  SQLRETURN r = engineDriverConnect(h, window, in, inLen, out, outCap, outLen, completion);
  Dbc* d = handleOf<Dbc>(h, kDbcKind);
  if (d && (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO)) {
    platform::setConfinementRoot(d->folder.c_str());
    std::string conn = argText(in, inLen), key = "DSN=";
    std::string upperConn = sql::upperAscii(conn);
    size_t at = upperConn.find(key);
    if (at != std::string::npos)
      sql::driver::connectionSide(h).dsn = trim(conn.substr(at + 4, conn.find(';', at) - at - 4));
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

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT) {
  return SQL_SUCCESS;  // every statement is written when it runs (auto-commit)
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
