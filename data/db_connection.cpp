// DbConnection: connect, execute, first-row query and diagnostics over the shared handles.
#include "data/db_connection.h"

#include <cstdio>
#include <cstring>

#include "service/log.h"
#include "service/request_record.h"

// One environment, connection and statement handle shared by every function here: dbConnect sets
// them, dbDisconnect frees them and resets them to the null handles.
SQLHENV dbEnvironmentHandle = SQL_NULL_HENV;
SQLHDBC dbConnectionHandle = SQL_NULL_HDBC;
SQLHSTMT dbStatementHandle = SQL_NULL_HSTMT;

namespace {

const int kTextSize = sizeof(RequestRecord::text);
// Read buffers of SQLGetData: numeric text and every other text.
const int kNumericBuffer = 32;
// A text value longer than 253 bytes is cut to 253 by valueLength.
const int kTextBuffer = 254;
// Width of a date in the first row ("YYYY/MM/DD").
const int kDateWidth = 10;

// True only once SQLDriverConnect has succeeded, so dbDisconnect calls SQLDisconnect only on a
// live connection.
bool connected = false;

// Logs the connect failure and releases whatever this connect allocated.
int failConnect() {
  // dbDisconnect frees only the handles that are not null, so each caller first resets a handle
  // whose allocation failed.
  dbDisconnect();
  writeLogLine(kServiceLog,
               "[Microsoft Visual FoxPro Driver] ODBC数据源打开失败,请检查ODBC数据源!");
  return 0;
}

// The first row under construction: `text` of the record, blank-filled, with the output
// position. A value is written only when it, its "|" and the closing NUL fit in the buffer.
struct RowEncoder {
  char* text;
  int position;
  bool full;

  // Room for the value, its bar and the closing NUL: at position 500 with 512 bytes, 10 bytes fit
  // (bar at 510, NUL at 511), 11 do not.
  bool fits(int length) const { return position + length + 1 < kTextSize; }
  // Appends bytes and the bar; false (and nothing written) when they do not fit.
  bool append(const char* value, int length) {
    // Once one value fails to fit, later values are dropped even when they are shorter, so the row
    // holds only whole leading fields; full also ends the column loop.
    if (full || !fits(length)) {
      full = true;
      return false;
    }
    memcpy(text + position, value, length);
    position += length;
    text[position++] = '|';
    return true;
  }
};

// The length of a text value read by SQLGetData: the indicator, cut to the buffer, 0 for NULL.
int valueLength(SQLRETURN rc, SQLLEN indicator, int bufferSize) {
  if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return 0;
  // SQLGetData reports the full length even when it cut the value to the buffer, so a 300-byte
  // value read into 254 bytes gives 253.
  if (indicator == SQL_NO_TOTAL || indicator > bufferSize - 1) return bufferSize - 1;
  return indicator < 0 ? 0 : static_cast<int>(indicator);
}

void encodeBit(SQLUSMALLINT column, RowEncoder* row) {
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // Read as a long: any nonzero value becomes "T", zero "F", and NULL an empty field.
  SQLRETURN rc = SQLGetData(dbStatementHandle, column, SQL_C_LONG, &value, 0, &indicator);
  if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) {
    row->append("", 0);
    return;
  }
  row->append(value != 0 ? "T" : "F", 1);
}

void encodeNumeric(SQLUSMALLINT column, SQLSMALLINT decimals, RowEncoder* row) {
  // Four bytes beyond the read size let dbApplyTwoDecimals append ".00" even to a value cut to 31
  // bytes.
  char value[kNumericBuffer + 4] = {};
  SQLLEN indicator = 0;
  SQLRETURN rc =
      SQLGetData(dbStatementHandle, column, SQL_C_CHAR, value, kNumericBuffer, &indicator);
  int length = valueLength(rc, indicator, kNumericBuffer);
  if (decimals > 0 && length > 0) length = dbApplyTwoDecimals(value, length);
  row->append(value, length);
}

void encodeDate(SQLUSMALLINT column, RowEncoder* row) {
  SQL_DATE_STRUCT date = {};
  SQLLEN indicator = 0;
  SQLRETURN rc =
      SQLGetData(dbStatementHandle, column, SQL_C_TYPE_DATE, &date, sizeof date, &indicator);
  if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) {
    row->append("", 0);
    return;
  }
  // A date of 1920 or earlier (the empty date reads as year 0) stays as the blank fill.
  char text[32];
  // The date field is always 10 characters; append takes exactly kDateWidth bytes, so the NUL that
  // snprintf adds is not copied.
  memset(text, ' ', kDateWidth);
  if (date.year > 1920) {
    snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  }
  row->append(text, kDateWidth);
}

void encodeText(SQLUSMALLINT column, RowEncoder* row) {
  char value[kTextBuffer] = {};
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(dbStatementHandle, column, SQL_C_CHAR, value, kTextBuffer, &indicator);
  int length = valueLength(rc, indicator, kTextBuffer);
  for (int i = 0; i < length; ++i) {
    // Control bytes become blanks, so no NUL, CR or LF from a value enters the row.
    if (static_cast<unsigned char>(value[i]) < 0x20) value[i] = ' ';
  }
  row->append(value, length);
}

void encodeColumn(SQLUSMALLINT column, RowEncoder* row) {
  SQLCHAR name[11];
  SQLSMALLINT nameLength = 0, dataType = 0, decimals = 0, nullable = 0;
  SQLULEN columnSize = 0;
  SQLDescribeCol(dbStatementHandle, column, name, sizeof name, &nameLength, &dataType, &columnSize,
                 &decimals, &nullable);
  // Every other type, integers and floats included, is read as text and kept as the driver formats
  // it.
  switch (dataType) {
    case SQL_BIT:
      encodeBit(column, row);
      break;
    case SQL_NUMERIC:
      encodeNumeric(column, decimals, row);
      break;
    case SQL_TYPE_DATE:
      encodeDate(column, row);
      break;
    default:
      encodeText(column, row);
      break;
  }
}

// Leaves `text` (512 bytes) NUL-terminated: a statement that fills the whole buffer without a
// NUL loses its last byte.
void terminateStatement(char* text) {
  if (memchr(text, 0, kTextSize) == nullptr) text[kTextSize - 1] = 0;
}

}  // namespace

int dbApplyTwoDecimals(char* value, int length) {
  // Pads to two decimals only when the point is missing or has one digit after it: "12.5" gives
  // "12.50", "7" gives "7.00", "3.125" stays. The caller must have 3 spare bytes; no NUL is added.
  if (length >= 2 && value[length - 2] == '.') {
    value[length++] = '0';
  } else if (memchr(value, '.', length) == nullptr) {
    memcpy(value + length, ".00", 3);
    length += 3;
  }
  return length;
}

int dbConnect() {
  // All handles start null so that failConnect frees only what this attempt allocated.
  dbEnvironmentHandle = SQL_NULL_HENV;
  dbConnectionHandle = SQL_NULL_HDBC;
  dbStatementHandle = SQL_NULL_HSTMT;
  connected = false;
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &dbEnvironmentHandle) < 0) {
    dbEnvironmentHandle = SQL_NULL_HENV;
    return 0;
  }
  if (SQLSetEnvAttr(dbEnvironmentHandle, SQL_ATTR_ODBC_VERSION,
                    reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER) != SQL_SUCCESS) {
    return failConnect();
  }
  if (SQLAllocHandle(SQL_HANDLE_DBC, dbEnvironmentHandle, &dbConnectionHandle) != SQL_SUCCESS) {
    dbConnectionHandle = SQL_NULL_HDBC;
    return failConnect();
  }
  SQLCHAR completed[512];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc =
      SQLDriverConnect(dbConnectionHandle, nullptr, (SQLCHAR*)"DSN=VFP", SQL_NTS, completed,
                       sizeof completed, &completedLength, SQL_DRIVER_COMPLETE);
  if (!SQL_SUCCEEDED(rc)) return failConnect();
  // Set before the statement handle is allocated, so a failure there still disconnects.
  connected = true;
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbConnectionHandle, &dbStatementHandle) != SQL_SUCCESS) {
    dbStatementHandle = SQL_NULL_HSTMT;
    return failConnect();
  }
  return 1;
}

void dbDisconnect() {
  // Children are freed before their parents, and the connection is closed before its handle is
  // freed.
  if (dbStatementHandle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, dbStatementHandle);
  if (connected) SQLDisconnect(dbConnectionHandle);
  if (dbConnectionHandle != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbConnectionHandle);
  if (dbEnvironmentHandle != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, dbEnvironmentHandle);
  dbStatementHandle = SQL_NULL_HSTMT;
  dbConnectionHandle = SQL_NULL_HDBC;
  dbEnvironmentHandle = SQL_NULL_HENV;
  connected = false;
}

int dbLogDiagnostics(SQLHSTMT statement, char* text) {
  // The statement is logged first; each diagnostic record then overwrites text, so on return text
  // holds the last message, or the statement when there is none.
  terminateStatement(text);
  writeLogLine(kServiceLog, text);
  for (SQLSMALLINT n = 1;; ++n) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT messageLength = 0;
    if (SQLGetDiagRec(SQL_HANDLE_STMT, statement, n, state, &native, message, sizeof message,
                      &messageLength) != SQL_SUCCESS) {
      break;
    }
    message[sizeof message - 1] = 0;
    // The message is capped at 300 characters so prefix, state and native code fit in the record's
    // text.
    snprintf(text, kTextSize, "%s%s:%d,%.300s", "错误:", (const char*)state,
             static_cast<int>(native), (const char*)message);
    writeLogLine(kServiceLog, text);
  }
  return -1;
}

int dbRunStatement(RequestRecord* record) {
  terminateStatement(record->text);
  SQLRETURN rc = SQLExecDirect(dbStatementHandle, (SQLCHAR*)record->text, SQL_NTS);
  // Negative codes are failures; a positive code such as success with information counts as
  // success and stays in status.
  record->status = static_cast<int16_t>(rc);
  if (record->status < 0) {
    dbLogDiagnostics(dbStatementHandle, record->text);
    return -1;
  }
  return 0;
}

int16_t dbExecute(RequestRecord* record) {
  if (dbRunStatement(record) < 0) return -1;
  // For statements starting with 'C' or 'S', or when SQLRowCount fails, rowCount keeps the value
  // it had before.
  record->status = 0;
  if (record->text[0] != 'C' && record->text[0] != 'S') {
    SQLLEN rows = 0;
    if (SQL_SUCCEEDED(SQLRowCount(dbStatementHandle, &rows))) {
      record->rowCount = static_cast<int32_t>(rows);
    }
  }
  // The cursor is closed so the shared statement handle can run the next statement.
  SQLCloseCursor(dbStatementHandle);
  return record->status;
}

int16_t dbQueryFirstRow(RequestRecord* record) {
  if (dbRunStatement(record) < 0) return -1;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(dbStatementHandle, &columns);
  record->columnCount = columns;
  record->dataLength = 0;
  record->rowCount = 0;
  memset(record->text, ' ', kTextSize - 1);
  RowEncoder row = {record->text, 0, false};
  for (;;) {
    SQLRETURN rc = SQLFetch(dbStatementHandle);
    // A fetch error (a statement without a result set, a broken table) ends the rows too.
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
    // Only the first row is encoded; later rows are fetched just to be counted in rowCount.
    if (++record->rowCount > 1) continue;
    for (SQLSMALLINT i = 1; i <= columns && !row.full; ++i) encodeColumn(i, &row);
  }
  SQLCloseCursor(dbStatementHandle);
  // With no rows or no columns the text becomes a blank and a bar, with dataLength 2.
  if (row.position == 0) {
    record->text[1] = '|';
    row.position = 2;
  }
  // dataLength excludes the NUL: columns "AB" and a true bit give "AB|T|" and 5.
  record->dataLength = static_cast<int16_t>(row.position);
  record->text[row.position] = 0;
  // Unlike dbExecute, status is not reset, so a successful query can return a positive code.
  return record->status;
}
