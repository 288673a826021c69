// The information and attribute calls of the ODBC driver: SQLGetInfo, SQLGetFunctions, the
// environment, connection and statement attributes, SQLGetDiagField and SQLColAttribute.
// Attributes the engine has no use for are accepted and reported with their ODBC defaults.
//
// Only in the driver library (HOTEL_VFP_DRIVER). Threads: as the handle passed.
#ifdef HOTEL_VFP_DRIVER

#include <cstring>

#include "sql/driver/catalog.h"
#include "sql/driver/handles.h"
#include "sql/driver/info.h"

namespace {

using namespace sql::driver;

// Copies text into a caller's buffer of cap bytes; true when it had to be cut.
bool putText(const std::string& text, SQLPOINTER out, SQLLEN cap, SQLSMALLINT* length) {
  // The full text length is reported even when the copy is cut, so a caller can see how large a
  // buffer it needs; the length is narrowed to SQLSMALLINT.
  if (length) *length = static_cast<SQLSMALLINT>(text.size());
  // With no usable buffer nothing is copied, and the result says whether any text would be lost:
  // true for any non-empty text.
  if (!out || cap <= 0) return !text.empty();
  // At most cap - 1 bytes fit beside the terminating NUL: for "abc" and cap 3, n is 2, the buffer
  // gets "ab" and the call returns true.
  size_t n = text.size() < static_cast<size_t>(cap) - 1 ? text.size() : static_cast<size_t>(cap) - 1;
  memcpy(out, text.data(), n);
  static_cast<char*>(out)[n] = '\0';
  return n < text.size();
}

// Writes a full SQLULEN, so out must hold at least that many bytes; a null out is skipped.
void putNumber(SQLULEN value, SQLPOINTER out) {
  if (out) *static_cast<SQLULEN*>(out) = value;
}

// Characters needed to show a value. Numeric and double add a sign and a decimal point to the
// column size, so size 10 gives 12. Integer allows ten digits and a sign. Character columns use
// their own width.
SQLLEN displaySize(const sql::ColType& t, SQLSMALLINT type, SQLULEN size) {
  switch (type) {
    case SQL_NUMERIC:
    case SQL_DOUBLE: return static_cast<SQLLEN>(size) + 2;  // sign and point
    case SQL_INTEGER: return 11;
    case SQL_LONGVARCHAR: return 65535;
    default: return t.type == 'C' ? t.width : static_cast<SQLLEN>(size);
  }
}

// A numeric answer of SQLColAttribute; -1 when the field is a text (or unknown).
bool columnNumber(SQLUSMALLINT field, const sql::ColType& t, SQLLEN* out) {
  // The engine column type is mapped once to its ODBC type, size and digits, so every field below
  // answers from the same description.
  SQLSMALLINT type = 0, digits = 0;
  SQLULEN size = 0;
  describeType(t, &type, &size, &digits);
  // Fields not listed here, the text fields among them, return false so that SQLColAttribute goes
  // on to its text answers.
  switch (field) {
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE: *out = type; return true;
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION: *out = static_cast<SQLLEN>(size); return true;
    // Character columns report their stored width in bytes; other types reuse the column size.
    case SQL_DESC_OCTET_LENGTH: *out = t.type == 'C' ? t.width : static_cast<SQLLEN>(size); return true;
    case SQL_DESC_DISPLAY_SIZE: *out = displaySize(t, type, size); return true;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE: *out = digits; return true;
    case SQL_DESC_NULLABLE: *out = SQL_NULLABLE_UNKNOWN; return true;
    // Only the three numeric SQL types count as signed; text, date and logical types report
    // unsigned.
    case SQL_DESC_UNSIGNED: *out = !(type == SQL_NUMERIC || type == SQL_INTEGER || type == SQL_DOUBLE); return true;
    case SQL_DESC_CASE_SENSITIVE: *out = type == SQL_CHAR || type == SQL_LONGVARCHAR; return true;
    // Long text is searchable only with LIKE; every other type is searchable with every predicate.
    case SQL_DESC_SEARCHABLE: *out = type == SQL_LONGVARCHAR ? SQL_PRED_CHAR : SQL_SEARCHABLE; return true;
    case SQL_DESC_UPDATABLE: *out = SQL_ATTR_READONLY; return true;
    case SQL_DESC_FIXED_PREC_SCALE: *out = t.type == 'Y'; return true;
    case SQL_DESC_NUM_PREC_RADIX: *out = type == SQL_NUMERIC || type == SQL_INTEGER || type == SQL_DOUBLE ? 10 : 0; return true;
    // AUTO_UNIQUE_VALUE is always SQL_FALSE and UNNAMED is always SQL_NAMED.
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_UNNAMED: *out = field == SQL_DESC_UNNAMED ? SQL_NAMED : SQL_FALSE; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER out, SQLSMALLINT cap,
                             SQLSMALLINT* length) {
  if (!isConnection(h)) return SQL_INVALID_HANDLE;
  // Each call starts with empty diagnostics, so records from an earlier call are not read as this
  // call's records.
  clearDiagnostics(h);
  InfoAnswer answer;
  // The connection's data source name and folder are passed in for the answers that depend on
  // them; a type that infoAnswer does not list yields HY096.
  if (infoAnswer(type, connectionSide(h).dsn, connectionFolder(h), &answer) != 0)
    return addError(h, "HY096", "Information type out of range.");
  if (answer.isText) {
    // Truncation is reported as 01004 only when a real buffer was given; a length-only query with
    // no buffer succeeds plainly.
    if (putText(answer.text, out, cap, length)) {
      return out && cap > 0 ? (addError(h, "01004", "String data, right truncated."),
                               SQL_SUCCESS_WITH_INFO)
                            : SQL_SUCCESS;
    }
    return SQL_SUCCESS;
  }
  // The answer's width decides whether two or four bytes are written, so the caller's buffer must
  // be of the matching type.
  if (answer.width == 2) {
    if (out) *static_cast<SQLUSMALLINT*>(out) = static_cast<SQLUSMALLINT>(answer.number);
  } else if (out) {
    *static_cast<SQLUINTEGER*>(out) = answer.number;
  }
  // For a numeric answer, length is the byte width, 2 or 4.
  if (length) *length = static_cast<SQLSMALLINT>(answer.width);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC h, SQLUSMALLINT id, SQLUSMALLINT* supported) {
  if (!isConnection(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  if (!supported) return addError(h, "HY009", "Invalid use of null pointer.");
  functionsAnswer(id, supported);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                SQLINTEGER* length) {
  if (!isEnvironment(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  // Only the ODBC version and null-terminated output are answered; any other attribute reads as 0.
  // The buffer length argument is ignored, so value must hold an SQLINTEGER.
  SQLINTEGER answer = attribute == SQL_ATTR_ODBC_VERSION ? SQL_OV_ODBC3
                      : attribute == SQL_ATTR_OUTPUT_NTS ? SQL_TRUE
                                                         : 0;
  if (value) *static_cast<SQLINTEGER*>(value) = answer;
  if (length) *length = sizeof answer;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  if (!isConnection(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  ConnectionSide& side = connectionSide(h);
  // Integer attributes arrive in the pointer argument itself, so the pointer is cast back to a
  // number.
  SQLUINTEGER number = static_cast<SQLUINTEGER>(reinterpret_cast<uintptr_t>(value));
  if (attribute == SQL_ATTR_AUTOCOMMIT) {
    // Clients that ask for manual commit by default (pyodbc) still connect; auto-commit stays.
    if (number == SQL_AUTOCOMMIT_OFF)
      return addInfo(h, "01S02", "Option value changed: every statement is written as it runs.");
  } else if (attribute == SQL_ATTR_LOGIN_TIMEOUT) {
    // Stored so that SQLGetConnectAttr can report it back; attributes other than these two are
    // accepted and have no effect.
    side.loginTimeout = number;
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER cap, SQLINTEGER* length) {
  if (!isConnection(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  const ConnectionSide& side = connectionSide(h);
  // The current catalog is the connection's data folder, returned as text with its full length
  // even when the copy was cut.
  if (attribute == SQL_ATTR_CURRENT_CATALOG) {
    SQLSMALLINT n = 0;
    putText(connectionFolder(h), value, cap, &n);
    if (length) *length = n;
    return SQL_SUCCESS;
  }
  SQLUINTEGER answer = 0;
  switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT: answer = side.autocommit; break;
    case SQL_ATTR_LOGIN_TIMEOUT: answer = side.loginTimeout; break;
    // A connection for which isConnected is false reports itself dead.
    case SQL_ATTR_CONNECTION_DEAD: answer = isConnected(h) ? SQL_CD_FALSE : SQL_CD_TRUE; break;
    case SQL_ATTR_ACCESS_MODE: answer = SQL_MODE_READ_WRITE; break;
    // Isolation and connection timeout both read as 0; an unknown attribute gives HY092.
    case SQL_ATTR_TXN_ISOLATION: answer = 0; break;
    case SQL_ATTR_CONNECTION_TIMEOUT: answer = 0; break;
    default: return addError(h, "HY092", "Invalid attribute/option identifier.");
  }
  // Numeric answers are written as SQLUINTEGER whatever cap says.
  if (value) *static_cast<SQLUINTEGER*>(value) = answer;
  if (length) *length = sizeof answer;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  if (!isStatement(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  StatementSide& side = statementSide(h);
  // Integer attributes come in the pointer value itself; pointer attributes are stored as given.
  SQLULEN number = reinterpret_cast<SQLULEN>(value);
  switch (attribute) {
    // The caller's pointers are kept in the statement's side state until the handle is freed, and
    // SQLGetStmtAttr hands the same pointers back.
    case SQL_ATTR_ROWS_FETCHED_PTR: side.rowsFetched = static_cast<SQLULEN*>(value); break;
    case SQL_ATTR_ROW_STATUS_PTR: side.rowStatus = static_cast<SQLUSMALLINT*>(value); break;
    case SQL_ATTR_MAX_ROWS: side.maxRows = number; break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      // Any array size other than 1 is refused with HYC00, and the side state is left unchanged.
      if (number != 1) return addError(h, "HYC00", "Only one row per fetch is supported.");
      break;
    case SQL_ATTR_CURSOR_TYPE:
      if (number != SQL_CURSOR_FORWARD_ONLY)
        return addError(h, "HYC00", "Only forward-only cursors are supported.");
      break;
    default: break;  // timeouts, concurrency, row binding: accepted, no effect
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                                 SQLINTEGER* length) {
  if (!isStatement(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  const StatementSide& side = statementSide(h);
  SQLULEN answer = 0;
  switch (attribute) {
    // Pointer attributes come back as the stored addresses; the fixed answers match what
    // SQLSetStmtAttr accepts: one row and forward-only.
    case SQL_ATTR_ROWS_FETCHED_PTR: answer = reinterpret_cast<SQLULEN>(side.rowsFetched); break;
    case SQL_ATTR_ROW_STATUS_PTR: answer = reinterpret_cast<SQLULEN>(side.rowStatus); break;
    case SQL_ATTR_MAX_ROWS: answer = side.maxRows; break;
    case SQL_ATTR_ROW_ARRAY_SIZE: answer = 1; break;
    case SQL_ATTR_CURSOR_TYPE: answer = SQL_CURSOR_FORWARD_ONLY; break;
    case SQL_ATTR_CONCURRENCY: answer = SQL_CONCUR_READ_ONLY; break;
    case SQL_ATTR_CURSOR_SCROLLABLE: answer = SQL_NONSCROLLABLE; break;
    case SQL_ATTR_ROW_NUMBER: answer = 0; break;
    case SQL_ATTR_QUERY_TIMEOUT: answer = 0; break;
    default: return addError(h, "HY092", "Invalid attribute/option identifier.");
  }
  // Written as a full SQLULEN, the size of the pointer-valued attributes.
  putNumber(answer, value);
  if (length) *length = sizeof answer;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE h, SQLSMALLINT record, SQLSMALLINT field,
                                  SQLPOINTER out, SQLSMALLINT, SQLSMALLINT*) {
  // Diagnostics are not cleared here, because clearing them would erase the very records this call
  // reads.
  if (!isStatement(h) && !isConnection(h) && !isEnvironment(h)) return SQL_INVALID_HANDLE;
  // Only header fields of record 0 are answered. The record count is answered for any handle kind.
  if (record == 0 && field == SQL_DIAG_NUMBER) {
    if (out) *static_cast<SQLINTEGER*>(out) = diagnosticCount(h);
    return SQL_SUCCESS;
  }
  // The row count is answered only for statements, taken from the current result set's rows, and
  // is 0 when there is no result set.
  if (record == 0 && field == SQL_DIAG_ROW_COUNT && isStatement(h)) {
    const sql::ResultSet* rs = currentResult(h);
    if (out) *static_cast<SQLLEN*>(out) = rs ? static_cast<SQLLEN>(rs->rows) : 0;
    return SQL_SUCCESS;
  }
  return SQL_NO_DATA;  // the records themselves are read with SQLGetDiagRec
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT h, SQLUSMALLINT column, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT cap, SQLSMALLINT* length,
                                  SQLLEN* number) {
  if (!isStatement(h)) return SQL_INVALID_HANDLE;
  clearDiagnostics(h);
  const sql::ResultSet* rs = currentResult(h);
  // Without a result set no column can be described.
  if (!rs) return addError(h, "07005", "Prepared statement has no result set.");
  // The column count is answered before the index check, so column 0 is accepted for this field.
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    if (number) *number = static_cast<SQLLEN>(rs->names.size());
    return SQL_SUCCESS;
  }
  // Columns are numbered from 1. With three columns, 0 and 4 fail with 07009, while 3 reads
  // types[2].
  if (column < 1 || column > rs->names.size()) return addError(h, "07009", "Invalid descriptor index.");
  const sql::ColType& t = rs->types[column - 1];
  SQLLEN value = 0;
  // Numeric fields are tried first; a false return means the field may be a text field.
  if (columnNumber(field, t, &value)) {
    if (number) *number = value;
    return SQL_SUCCESS;
  }
  std::string answer;
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_COLUMN_NAME:
    // Name, label and base column name all give the result column's name.
    case SQL_DESC_BASE_COLUMN_NAME: answer = rs->names[column - 1]; break;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME: answer = fieldTypeName(t.type); break;
    // Table, catalog and schema names and the literal affixes are accepted and answered with an
    // empty string.
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: break;
    default: return addError(h, "HY091", "Invalid descriptor field identifier.");
  }
  // As in SQLGetInfo, truncation is reported only when a buffer was given, as 01004 with
  // SQL_SUCCESS_WITH_INFO.
  if (putText(answer, text, cap, length) && text && cap > 0) {
    addError(h, "01004", "String data, right truncated.");
    return SQL_SUCCESS_WITH_INFO;
  }
  return SQL_SUCCESS;
}

}  // extern "C"

#endif  // HOTEL_VFP_DRIVER
