// Query export: field descriptors from SQLDescribeCol, one record per fetched row.
#include "data/db_export.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "data/db_connection.h"
#include "data/dbf_format.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "service/process_values.h"
#include "service/request_record.h"

namespace {

const int kTextSize = sizeof(RequestRecord::text);
const int kNumericBuffer = 32;
const int kTextBuffer = 254;
const int kDescriptorSize = sizeof(DbfFieldDescriptor);
const int kRowsPerPause = 300;

// What SQLDescribeCol reports for one result column.
struct ColumnInfo {
  SQLSMALLINT dataType = 0;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimals = 0;
  char name[11] = {};
};

ColumnInfo describeColumn(SQLHSTMT statement, SQLUSMALLINT column) {
  ColumnInfo info;
  SQLSMALLINT nameLength = 0, nullable = 0;
  SQLDescribeCol(statement, column, reinterpret_cast<SQLCHAR*>(info.name), sizeof info.name,
                 &nameLength, &info.dataType, &info.columnSize, &info.decimals, &nullable);
  info.name[sizeof info.name - 1] = 0;
  return info;
}

// Type letter and field width (one byte, so modulo 256) of a column.
char typeLetter(const ColumnInfo& info) {
  switch (info.dataType) {
    case SQL_CHAR:
    case SQL_TYPE_TIMESTAMP:
      return 'C';
    case SQL_BIT:
      return 'L';
    case SQL_TYPE_DATE:
      return 'D';
    case SQL_NUMERIC:
      return 'N';
    default:
      return 0;
  }
}

uint8_t fieldWidth(const ColumnInfo& info) {
  if (info.dataType == SQL_TYPE_DATE) return 8;
  if (info.dataType == SQL_NUMERIC) {
    return static_cast<uint8_t>(info.columnSize + 1 + (info.decimals > 0 ? 1 : 0));
  }
  return static_cast<uint8_t>(info.columnSize);
}

// Upper-cases ASCII letters of a column name; a GBK character (lead byte and the byte after
// it) is left alone.
void upperCaseName(char* name) {
  for (int i = 0; name[i] != 0; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x81 && c <= 0xFE) {
      if (name[i + 1] == 0) break;
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      name[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

// Fills one 32-byte field descriptor; returns the field's width.
uint8_t buildDescriptor(const ColumnInfo& info, uint32_t displacement, uint8_t* out) {
  memset(out, 0, kDescriptorSize);
  uint32_t size32 = static_cast<uint32_t>(info.columnSize);
  memcpy(out + 16, &size32, 4);
  char name[11];
  memcpy(name, info.name, sizeof name);
  upperCaseName(name);
  // SUM_XFJE -> XFJE, AVG_FJE -> FJE: a generated aggregate name loses its prefix.
  const char* shown = name;
  if (strlen(name) > 4 && name[3] == '_' && (name[0] == 'S' || name[0] == 'A')) shown = name + 4;
  memcpy(out, shown, strlen(shown));
  uint8_t width = fieldWidth(info);
  out[11] = static_cast<uint8_t>(typeLetter(info));
  memcpy(out + 12, &displacement, 4);
  out[16] = width;
  out[17] = static_cast<uint8_t>(info.decimals);
  return width;
}

// Reads one value of the current row and writes its width bytes into out (zero-filled first).
// A NULL, or a value that cannot be read, leaves the field zero-filled.
void encodeValue(SQLHSTMT statement, SQLUSMALLINT column, const ColumnInfo& info, char* out,
                 int width) {
  memset(out, 0, width);
  SQLLEN indicator = 0;
  if (info.dataType == SQL_BIT) {
    SQLINTEGER value = 0;
    SQLRETURN rc = SQLGetData(statement, column, SQL_C_LONG, &value, 0, &indicator);
    if (SQL_SUCCEEDED(rc) && indicator != SQL_NULL_DATA && width > 0) {
      out[0] = value != 0 ? 'T' : 'F';
    }
    return;
  }
  if (info.dataType == SQL_TYPE_DATE) {
    SQL_DATE_STRUCT date = {};
    SQLRETURN rc = SQLGetData(statement, column, SQL_C_TYPE_DATE, &date, sizeof date, &indicator);
    if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return;
    char text[32];
    memset(text, ' ', 8);
    if (date.year >= 1920) {
      snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
    }
    memcpy(out, text, width < 8 ? width : 8);
    return;
  }
  bool numeric = info.dataType == SQL_NUMERIC;
  char value[kTextBuffer + 4] = {};
  int bufferSize = numeric ? kNumericBuffer : kTextBuffer;
  SQLRETURN rc = SQLGetData(statement, column, SQL_C_CHAR, value, bufferSize, &indicator);
  if (!SQL_SUCCEEDED(rc) || indicator == SQL_NULL_DATA) return;
  value[bufferSize - 1] = 0;
  int length = static_cast<int>(strlen(value));
  if (numeric && info.decimals > 0 && length > 0) length = dbApplyTwoDecimals(value, length);
  // The text and its terminating zero byte, cut at the field's end; zeros fill the rest.
  memcpy(out, value, length < width ? length : width);
}

// Writes all size bytes; false when the disk refused any of them.
bool writeAll(platform::FileHandle file, const void* bytes, uint32_t size) {
  uint32_t written = 0;
  return platform::fileWrite(file, bytes, size, &written) && written == size;
}

// Header, descriptors, the 0x0D terminator and the backlink area of an export.
int headerLength(int columns) { return kDbfMinHeaderLength + kDescriptorSize * columns; }

// The table header: version, record count and the two lengths; no date, flags or code page.
bool writeHeader(platform::FileHandle file, int columns, int recordLength, int rows) {
  DbfHeader header = {};
  header.version = 0x30;
  header.recordCount = static_cast<uint32_t>(rows);
  header.headerLength = static_cast<uint16_t>(headerLength(columns));
  header.recordLength = static_cast<uint16_t>(recordLength);
  return platform::fileSeek(file, 0) && writeAll(file, &header, sizeof header);
}

// Writes the descriptors and the block after them; fills columns[] and returns the record
// length. *ok turns false when a write fails.
int writeDescriptors(SQLHSTMT statement, platform::FileHandle file, int count, ColumnInfo* columns,
                     uint8_t* widths, bool* ok) {
  int recordLength = 1;
  uint8_t descriptor[kDescriptorSize];
  for (int i = 0; i < count; ++i) {
    columns[i] = describeColumn(statement, static_cast<SQLUSMALLINT>(i + 1));
    widths[i] = buildDescriptor(columns[i], static_cast<uint32_t>(recordLength), descriptor);
    recordLength += widths[i];
    *ok = writeAll(file, descriptor, kDescriptorSize) && *ok;
  }
  // The descriptors end with the usual 0x0D terminator, so that every DBF reader (not only
  // those that go by the header length) opens the export.
  uint8_t trailer[kDbfBacklinkArea] = {0x0D};
  *ok = writeAll(file, trailer, kDbfBacklinkArea) && *ok;
  return recordLength;
}

}  // namespace

int16_t dbExportToDbf(RequestRecord* record) {
  if (dbRunStatement(record) < 0) return -1;
  return dbExportExecuted(record, dbStatementHandle, record->status);
}

int16_t dbExportExecuted(RequestRecord* record, SQLHSTMT statement, SQLRETURN executed) {
  record->status = static_cast<int16_t>(executed);
  if (record->status < 0) {
    dbLogDiagnostics(statement, record->text);
    return -1;
  }
  platform::FileHandle file = platform::kInvalidFile;
  if (platform::tempFileName(logDirectory, "DBF", record->text, kTextSize)) {
    file = platform::fileOpen(record->text, platform::kAccessWrite, 0, platform::kOpenExisting);
  } else {
    record->text[0] = 0;  // no file was made: the query is not a path to open
  }
  if (file == platform::kInvalidFile) {
    SQLCloseCursor(statement);
    record->status = -2;
    return -2;
  }
  platform::fileSeek(file, sizeof(DbfHeader));
  SQLSMALLINT columnCount = 0;
  SQLNumResultCols(statement, &columnCount);
  if (columnCount < 0) columnCount = 0;
  record->columnCount = columnCount;
  record->rowCount = 0;
  platform::sleepMs(30);

  // The result's shape does not change from row to row: the columns are described once.
  std::vector<ColumnInfo> columns(columnCount);
  std::vector<uint8_t> widths(columnCount);
  bool written = true;
  int recordLength =
      writeDescriptors(statement, file, columnCount, columns.data(), widths.data(), &written);
  record->dataLength = static_cast<int16_t>(recordLength);
  std::vector<char> row(recordLength);
  for (;;) {
    SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;  // a fetch error ends the rows too
    ++record->rowCount;
    row[0] = ' ';
    int offset = 1;
    for (int k = 0; k < columnCount; ++k) {
      encodeValue(statement, static_cast<SQLUSMALLINT>(k + 1), columns[k], &row[offset], widths[k]);
      offset += widths[k];
    }
    written = writeAll(file, row.data(), static_cast<uint32_t>(recordLength)) && written;
    if (record->rowCount % kRowsPerPause == 0) platform::sleepMs(1);
  }
  SQLCloseCursor(statement);
  written = writeHeader(file, columnCount, recordLength, record->rowCount) && written;
  record->byteCount = headerLength(columnCount) + recordLength * record->rowCount;
  platform::fileClose(file);
  if (!written) {
    // A table the disk cut short is no result: nobody gets to read or send it.
    platform::fileDelete(record->text);
    record->status = -2;
    return -2;
  }
  return record->status;
}
