// The catalog calls of the ODBC driver (SQLTables, SQLColumns, SQLGetTypeInfo, the key and
// index calls, which have nothing to report without index maintenance) and SQLColAttribute.
// Each catalog call puts a result set on the statement that the ordinary fetch calls read.
//
// Only in the driver library (HOTEL_VFP_DRIVER). Threads: as the statement handle.
#ifdef HOTEL_VFP_DRIVER

#include <cstring>

#include "sql/driver/catalog.h"
#include "sql/driver/handles.h"
#include "sql/driver/results.h"

namespace {

using namespace sql::driver;

// Turns an ODBC text argument into a string. Null gives an empty string, SQL_NTS reads up to the
// terminating NUL, and any other negative length gives an empty string.
std::string arg(SQLCHAR* text, SQLSMALLINT length) {
  if (!text) return std::string();
  if (length == SQL_NTS) return std::string(reinterpret_cast<const char*>(text));
  return std::string(reinterpret_cast<const char*>(text), length < 0 ? 0 : length);
}

// Statement checks shared by every catalog call: a connected statement, diagnostics cleared.
bool ready(SQLHSTMT h, SQLRETURN* result) {
  // A handle that is not a statement fails before any diagnostics are touched.
  if (!isStatement(h)) {
    *result = SQL_INVALID_HANDLE;
    return false;
  }
  clearDiagnostics(h);
  return true;
}

// Each catalog text column is declared as character data of width 32.
void catalogColumns(ResultBuilder* b, std::initializer_list<const char*> names) {
  for (const char* name : names) b->column(name, 'C', 32);
}

// TABLE_TYPE argument: empty, '%' or a list naming TABLE (quoted or not) lists tables.
bool wantsTables(const std::string& types) {
  // An empty list or a lone '%' means every type.
  if (types.empty() || types == "%") return true;
  std::string upper;
  // The list is upper-cased and searched as a substring, so 'table', 'VIEW,TABLE' and a quoted
  // 'TABLE' all list tables, while 'VIEW' alone lists none.
  for (char c : types) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return upper.find("TABLE") != std::string::npos;
}

// Appends one SQLColumns row. Each builder call fills the next column, so the values must come in
// exactly the order of the 18 columns that SQLColumns declares.
void addColumnRow(ResultBuilder* b, const std::string& table, const sql::FieldInfo& f, int position) {
  SQLSMALLINT type = 0, digits = 0;
  SQLULEN size = 0;
  describeType(f.colType(), &type, &size, &digits);
  bool numeric = type == SQL_NUMERIC || type == SQL_INTEGER || type == SQL_DOUBLE;
  bool dated = type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP;
  // Catalog and schema are always null.
  b->null();
  b->null();
  b->text(table);
  b->text(f.name);
  b->number(type);
  b->text(fieldTypeName(f.type));
  b->number(static_cast<long long>(size));
  // BUFFER_LENGTH is the field's stored width, not the reported column size.
  b->number(f.width);
  // Decimal digits apply only to numeric and timestamp types, and radix 10 only to numeric types;
  // other types get null.
  if (numeric || type == SQL_TYPE_TIMESTAMP) b->number(digits); else b->null();
  if (numeric) b->number(10); else b->null();
  b->number(f.nullable ? SQL_NULLABLE : SQL_NO_NULLS);
  b->null();
  b->null();
  // Date and timestamp report the SQL_DATETIME family with a subcode; other types repeat
  // DATA_TYPE.
  b->number(dated ? SQL_DATETIME : type);
  if (dated) b->number(type == SQL_TYPE_DATE ? SQL_CODE_DATE : SQL_CODE_TIMESTAMP); else b->null();
  // Octet length is given only for character and memo fields.
  if (f.type == 'C' || f.type == 'M') b->number(static_cast<long long>(size)); else b->null();
  b->number(position);
  b->text(f.nullable ? "YES" : "NO");
  b->endRow();
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLTables(SQLHSTMT h, SQLCHAR* catalog, SQLSMALLINT catalogLen, SQLCHAR* schema,
                            SQLSMALLINT schemaLen, SQLCHAR* table, SQLSMALLINT tableLen,
                            SQLCHAR* types, SQLSMALLINT typesLen) {
  SQLRETURN r;
  if (!ready(h, &r)) return r;
  std::string catalogName = arg(catalog, catalogLen), schemaName = arg(schema, schemaLen);
  std::string tablePattern = arg(table, tableLen), typeList = arg(types, typesLen);
  ResultBuilder b;
  catalogColumns(&b, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"});
  // '%' as the type list with every other argument empty asks for the table types themselves: one
  // row naming TABLE.
  if (typeList == "%" && catalogName.empty() && schemaName.empty() && tablePattern.empty()) {
    b.null(), b.null(), b.null(), b.text("TABLE"), b.null(), b.endRow();  // the table types
  } else if (wantsTables(typeList) && (schemaName.empty() || schemaName == "%")) {
    for (const std::string& name : listTables(connectionFolder(h))) {
      if (!matchesPattern(tablePattern, name)) continue;
      b.null(), b.null(), b.text(name), b.text("TABLE"), b.null(), b.endRow();
    }
  }
  // The result is installed even when it has no rows, so the statement has an empty result set
  // rather than none.
  return setResult(h, b.release());
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table,
                             SQLSMALLINT tableLen, SQLCHAR* column, SQLSMALLINT columnLen) {
  SQLRETURN r;
  if (!ready(h, &r)) return r;
  // The catalog and schema arguments are ignored.
  std::string tablePattern = arg(table, tableLen), columnPattern = arg(column, columnLen);
  std::string folder = connectionFolder(h);
  ResultBuilder b;
  catalogColumns(&b, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME"});
  b.column("DATA_TYPE", 'I');
  b.column("TYPE_NAME", 'C', 32);
  for (const char* name : {"COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX",
                           "NULLABLE"})
    b.column(name, 'I');
  catalogColumns(&b, {"REMARKS", "COLUMN_DEF"});
  for (const char* name : {"SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                           "ORDINAL_POSITION"})
    b.column(name, 'I');
  b.column("IS_NULLABLE", 'C', 3);
  std::vector<sql::FieldInfo> fields;
  for (const std::string& name : listTables(folder)) {
    // A table whose fields cannot be read is skipped, and the call goes on with the other tables.
    if (!matchesPattern(tablePattern, name) || tableFields(folder, name, &fields) != 0) continue;
    // ORDINAL_POSITION counts every field before the column filter. With fields A, B and C and a
    // pattern matching only C, the row shows 3.
    for (size_t i = 0; i < fields.size(); ++i)
      if (matchesPattern(columnPattern, fields[i].name))
        addColumnRow(&b, name, fields[i], static_cast<int>(i + 1));
  }
  return setResult(h, b.release());
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT h, SQLSMALLINT wanted) {
  SQLRETURN r;
  if (!ready(h, &r)) return r;
  ResultBuilder b;
  b.column("TYPE_NAME", 'C', 32);
  b.column("DATA_TYPE", 'I');
  b.column("COLUMN_SIZE", 'I');
  catalogColumns(&b, {"LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS"});
  for (const char* name : {"NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE",
                           "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE"})
    b.column(name, 'I');
  b.column("LOCAL_TYPE_NAME", 'C', 32);
  for (const char* name : {"MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                           "NUM_PREC_RADIX", "INTERVAL_PRECISION"})
    b.column(name, 'I');
  // One type per row: the engine letter, COLUMN_SIZE, the literal prefix and CREATE_PARAMS, each
  // of the last two empty when there is none.
  struct Row { char letter; int size; const char* prefix; const char* params; };
  // Ordered by DATA_TYPE as the call requires.
  const Row rows[] = {{'L', 1, "", ""},        {'M', 2147483647, "'", ""},
                      {'C', 254, "'", "length"}, {'N', 20, "", "precision,scale"},
                      {'I', 10, "", ""},        {'B', 15, "", ""},
                      {'D', 10, "{d '", ""},    {'T', 19, "{ts '", ""}};
  for (const Row& row : rows) {
    SQLSMALLINT type = 0, digits = 0;
    SQLULEN size = 0;
    // DATA_TYPE comes from describeType, the same mapping SQLColumns and SQLColAttribute use. N is
    // described with width 20 and other letters with width 8.
    describeType(sql::ColType{row.letter, row.letter == 'N' ? 20 : 8, 0}, &type, &size, &digits);
    // SQL_ALL_TYPES keeps every row; any other value keeps only the rows whose type matches,
    // possibly none.
    if (wanted != SQL_ALL_TYPES && wanted != type) continue;
    bool dated = type == SQL_TYPE_DATE || type == SQL_TYPE_TIMESTAMP;
    b.text(fieldTypeName(row.letter));
    b.number(type);
    b.number(row.size);
    // Types with no literal prefix get null for both prefix and suffix; the brace prefixes of date
    // and timestamp close with a quote and a brace.
    if (*row.prefix) b.text(row.prefix); else b.null();
    if (*row.prefix) b.text(dated ? "'}" : "'"); else b.null();
    if (*row.params) b.text(row.params); else b.null();
    b.number(SQL_NULLABLE);
    b.number(row.letter == 'C' || row.letter == 'M');
    b.number(row.letter == 'M' ? SQL_PRED_CHAR : SQL_SEARCHABLE);
    // UNSIGNED_ATTRIBUTE is false for the numeric letters and null for the rest.
    if (row.letter == 'N' || row.letter == 'I' || row.letter == 'B') b.number(SQL_FALSE); else b.null();
    b.number(SQL_FALSE);
    b.number(SQL_FALSE);
    b.text(fieldTypeName(row.letter));
    b.number(0);
    // MAXIMUM_SCALE is 18 for N and 0 for every other type; MINIMUM_SCALE is always 0.
    b.number(row.letter == 'N' ? 18 : 0);
    b.number(dated ? SQL_DATETIME : type);
    if (dated) b.number(type == SQL_TYPE_DATE ? SQL_CODE_DATE : SQL_CODE_TIMESTAMP); else b.null();
    if (row.letter == 'N' || row.letter == 'I' || row.letter == 'B') b.number(10); else b.null();
    b.null();
    b.endRow();
  }
  return setResult(h, b.release());
}

// Free tables carry no primary keys, and the driver maintains no indexes: these report an
// empty result with the columns the calls define.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                 SQLSMALLINT) {
  SQLRETURN r;
  // The arguments are ignored; the result has the key columns and no rows.
  if (!ready(h, &r)) return r;
  ResultBuilder b;
  catalogColumns(&b, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME"});
  b.column("KEY_SEQ", 'I');
  catalogColumns(&b, {"PK_NAME"});
  return setResult(h, b.release());
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT h, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  SQLRETURN r;
  // The arguments are ignored, the unique and accuracy options included; only the declared
  // columns, with no rows.
  if (!ready(h, &r)) return r;
  ResultBuilder b;
  catalogColumns(&b, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME"});
  b.column("NON_UNIQUE", 'I');
  catalogColumns(&b, {"INDEX_QUALIFIER", "INDEX_NAME"});
  b.column("TYPE", 'I');
  b.column("ORDINAL_POSITION", 'I');
  catalogColumns(&b, {"COLUMN_NAME", "ASC_OR_DESC"});
  b.column("CARDINALITY", 'I');
  b.column("PAGES", 'I');
  catalogColumns(&b, {"FILTER_CONDITION"});
  return setResult(h, b.release());
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT h, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                    SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
  SQLRETURN r;
  // The arguments are ignored; the result has the declared columns and no rows.
  if (!ready(h, &r)) return r;
  ResultBuilder b;
  b.column("SCOPE", 'I');
  catalogColumns(&b, {"COLUMN_NAME"});
  b.column("DATA_TYPE", 'I');
  catalogColumns(&b, {"TYPE_NAME"});
  for (const char* name : {"COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "PSEUDO_COLUMN"})
    b.column(name, 'I');
  return setResult(h, b.release());
}

}  // extern "C"

#endif  // HOTEL_VFP_DRIVER
