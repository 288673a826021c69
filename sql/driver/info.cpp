// SQLGetInfo answers and the exported function set of the ODBC driver.
#include "sql/driver/info.h"

#include <algorithm>
#include <cstring>

namespace sql::driver {

namespace {

// The function ids reported as exported. exportsFunction and both bitmap forms of functionsAnswer
// read this one list, so an entry point missing here is reported as unsupported.
const SQLUSMALLINT kExported[] = {
    SQL_API_SQLALLOCHANDLE,    SQL_API_SQLFREEHANDLE,     SQL_API_SQLFREESTMT,
    SQL_API_SQLCONNECT,        SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLDISCONNECT,
    SQL_API_SQLSETENVATTR,     SQL_API_SQLGETENVATTR,     SQL_API_SQLSETCONNECTATTR,
    SQL_API_SQLGETCONNECTATTR, SQL_API_SQLSETSTMTATTR,    SQL_API_SQLGETSTMTATTR,
    SQL_API_SQLGETINFO,        SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLGETTYPEINFO,
    SQL_API_SQLEXECDIRECT,     SQL_API_SQLPREPARE,        SQL_API_SQLEXECUTE,
    SQL_API_SQLNUMPARAMS,      SQL_API_SQLROWCOUNT,       SQL_API_SQLNUMRESULTCOLS,
    SQL_API_SQLDESCRIBECOL,    SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLBINDCOL,
    SQL_API_SQLFETCH,          SQL_API_SQLFETCHSCROLL,    SQL_API_SQLGETDATA,
    SQL_API_SQLMORERESULTS,    SQL_API_SQLCLOSECURSOR,    SQL_API_SQLCANCEL,
    SQL_API_SQLENDTRAN,        SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLTABLES,         SQL_API_SQLCOLUMNS,        SQL_API_SQLNATIVESQL,
    SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLSTATISTICS,     SQL_API_SQLSPECIALCOLUMNS,
};

// Builds a text answer; its number and width keep their defaults and go unused.
InfoAnswer text(const std::string& t) {
  InfoAnswer a;
  a.isText = true;
  a.text = t;
  return a;
}

// Builds a numeric answer whose width, 2 or 4, makes SQLGetInfo write an SQLUSMALLINT or an
// SQLUINTEGER.
InfoAnswer number(SQLUINTEGER n, int width) {
  InfoAnswer a;
  a.number = n;
  a.width = width;
  return a;
}

}  // namespace

bool exportsFunction(SQLUSMALLINT id) {
  // A linear search over the unsorted list.
  return std::find(std::begin(kExported), std::end(kExported), id) != std::end(kExported);
}

void functionsAnswer(SQLUSMALLINT id, SQLUSMALLINT* supported) {
  if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The bitmap is cleared first, so only the listed functions end up set; the caller's array
    // must hold SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words.
    memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
    // Id f sets bit f & 15 of word f >> 4, so id 40 lands in word 2, bit 8.
    for (SQLUSMALLINT f : kExported) supported[f >> 4] |= static_cast<SQLUSMALLINT>(1 << (f & 15));
  } else if (id == SQL_API_ALL_FUNCTIONS) {
    // The older form is an array of 100 flags; ids of 100 and above have no slot and are skipped.
    memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
    for (SQLUSMALLINT f : kExported)
      if (f < 100) supported[f] = SQL_TRUE;
  } else {
    *supported = exportsFunction(id) ? SQL_TRUE : SQL_FALSE;
  }
}

int infoAnswer(SQLUSMALLINT type, const std::string& dsn, const std::string& folder,
               InfoAnswer* out) {
  // Any type not listed returns -1, which SQLGetInfo turns into HY096.
  switch (type) {
    case SQL_DRIVER_NAME: *out = text("libhotelvfp.so"); break;
    case SQL_DRIVER_VER: *out = text("01.00.0000"); break;
    case SQL_DRIVER_ODBC_VER: *out = text("03.00"); break;
    case SQL_ODBC_VER: *out = text("03.00.0000"); break;
    case SQL_DBMS_NAME: *out = text("Visual FoxPro"); break;
    case SQL_DBMS_VER: *out = text("06.00.0000"); break;
    // The data source name and the folder are the only answers taken from the connection; the
    // folder serves as both database and server name.
    case SQL_DATA_SOURCE_NAME: *out = text(dsn); break;
    case SQL_DATABASE_NAME:
    case SQL_SERVER_NAME: *out = text(folder); break;
    case SQL_USER_NAME:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_KEYWORDS:
    case SQL_SPECIAL_CHARACTERS: *out = text(""); break;
    case SQL_TABLE_TERM: *out = text("table"); break;
    case SQL_IDENTIFIER_QUOTE_CHAR: *out = text(" "); break;  // no quoted identifiers
    case SQL_SEARCH_PATTERN_ESCAPE: *out = text("\\"); break;
    case SQL_CATALOG_NAME_SEPARATOR: *out = text("."); break;
    case SQL_DATA_SOURCE_READ_ONLY:
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_PROCEDURES:
    case SQL_CATALOG_NAME:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_DESCRIBE_PARAMETER:
    case SQL_INTEGRITY:
    case SQL_ROW_UPDATES:
    // These yes/no answers are one-character texts, "N" or "Y", not numbers.
    case SQL_MULT_RESULT_SETS: *out = text("N"); break;
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
    case SQL_COLUMN_ALIAS:
    case SQL_LIKE_ESCAPE_CLAUSE:
    case SQL_MULTIPLE_ACTIVE_TXN:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
    case SQL_OUTER_JOINS: *out = text("Y"); break;
    // For these numeric maximums, 0 means no known limit.
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_CONCURRENT_ACTIVITIES:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN: *out = number(0, 2); break;
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_IDENTIFIER_LEN:
    case SQL_MAX_TABLE_NAME_LEN: *out = number(128, 2); break;
    case SQL_MAX_COLUMNS_IN_TABLE:
    case SQL_MAX_COLUMNS_IN_SELECT: *out = number(255, 2); break;
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_TABLES_IN_SELECT: *out = number(0, 2); break;
    // Enumerated answers are two bytes wide; the bitmask answers further down are four.
    case SQL_TXN_CAPABLE: *out = number(SQL_TC_NONE, 2); break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: *out = number(SQL_CB_PRESERVE, 2); break;
    case SQL_CONCAT_NULL_BEHAVIOR: *out = number(SQL_CB_NULL, 2); break;
    case SQL_NULL_COLLATION: *out = number(SQL_NC_LOW, 2); break;
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE: *out = number(SQL_IC_UPPER, 2); break;
    case SQL_CORRELATION_NAME: *out = number(SQL_CN_ANY, 2); break;
    case SQL_NON_NULLABLE_COLUMNS: *out = number(SQL_NNC_NON_NULL, 2); break;
    case SQL_GROUP_BY: *out = number(SQL_GB_GROUP_BY_CONTAINS_SELECT, 2); break;
    case SQL_FILE_USAGE: *out = number(SQL_FILE_TABLE, 2); break;
    case SQL_TXN_ISOLATION_OPTION:
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_MAX_BINARY_LITERAL_LEN:
    case SQL_MAX_INDEX_SIZE:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_LOCK_TYPES:
    case SQL_POS_OPERATIONS:
    case SQL_STATIC_SENSITIVITY:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_PARAM_ARRAY_ROW_COUNTS:
    case SQL_PARAM_ARRAY_SELECTS:
    case SQL_BATCH_SUPPORT:
    // Four-byte bitmasks where 0 means none of the options is offered.
    case SQL_BATCH_ROW_COUNT: *out = number(0, 4); break;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: *out = number(SQL_CA1_NEXT, 4); break;
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: *out = number(SQL_CA2_READ_ONLY_CONCURRENCY, 4); break;
    case SQL_SCROLL_OPTIONS: *out = number(SQL_SO_FORWARD_ONLY, 4); break;
    case SQL_SCROLL_CONCURRENCY: *out = number(SQL_SCCO_READ_ONLY, 4); break;
    // SQLGetData may be called on any column, in any order, and on bound columns.
    case SQL_GETDATA_EXTENSIONS:
      *out = number(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, 4);
      break;
    case SQL_ASYNC_MODE: *out = number(SQL_AM_NONE, 4); break;
    case SQL_ODBC_INTERFACE_CONFORMANCE: *out = number(SQL_OIC_CORE, 4); break;
    case SQL_SQL_CONFORMANCE: *out = number(SQL_SC_SQL92_ENTRY, 4); break;
    // The older conformance answers are two-byte values.
    case SQL_ODBC_API_CONFORMANCE: *out = number(SQL_OAC_LEVEL1, 2); break;
    case SQL_ODBC_SQL_CONFORMANCE: *out = number(SQL_OSC_MINIMUM, 2); break;
    case SQL_CATALOG_USAGE:
    case SQL_SCHEMA_USAGE:
    case SQL_SUBQUERIES:
    // Catalog usage, schema usage and subqueries share this line and report 0; only SQL_UNION gets
    // UNION and UNION ALL.
    case SQL_UNION: *out = number(type == SQL_UNION ? SQL_U_UNION | SQL_U_UNION_ALL : 0, 4); break;
    case SQL_OJ_CAPABILITIES: *out = number(SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL, 4); break;
    case SQL_AGGREGATE_FUNCTIONS:
      *out = number(SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM, 4);
      break;
    case SQL_CURSOR_SENSITIVITY: *out = number(SQL_INSENSITIVE, 4); break;
    default: return -1;
  }
  // 0 tells the caller that *out holds the answer.
  return 0;
}

}  // namespace sql::driver
