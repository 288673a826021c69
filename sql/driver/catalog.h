// The catalog of a data folder as the ODBC driver reports it: the table files (*.DBF, any
// letter case) and the columns of one table, and the search patterns of the catalog calls
// ('%' any run, '_' one character, '\' escapes), matched without regard to ASCII case as the
// file layer matches names.
//
// Pure functions over the folder's files, any thread; nothing is cached, a folder is read
// again on every call. Errors never cross: a table that cannot be opened has no columns.
#pragma once

#include <string>
#include <vector>

#include "sql/table.h"

namespace sql::driver {

// Names of the tables of folder (file name without ".DBF", as on disk), sorted.
std::vector<std::string> listTables(const std::string& folder);

// The visible fields of table `name` in folder into *fields. Returns 0, or -1 when the table
// cannot be opened.
int tableFields(const std::string& folder, const std::string& name, std::vector<FieldInfo>* fields);

// The local name of a field type letter ("Numeric", "Date", ... "Character").
const char* fieldTypeName(char type);

// True when text matches the catalog pattern; an empty pattern matches everything.
bool matchesPattern(const std::string& pattern, const std::string& text);

}  // namespace sql::driver
