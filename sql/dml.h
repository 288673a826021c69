// Statements that change tables: INSERT, UPDATE, DELETE, CREATE TABLE, DROP TABLE.
// Each opens its table for reading and writing with read and write sharing, so that an
// exclusive holder elsewhere makes it fail with "File access is denied." and nothing is
// written. UPDATE and DELETE evaluate every affected record before the first write.
//
// Thread safety: one statement per call; any thread. Errors are thrown as SqlError.
#pragma once

#include <string>

#include "sql/ast.h"

namespace sql {

long long runInsert(const Statement& s, const std::string& folder);
long long runUpdate(const Statement& s, const std::string& folder);
long long runDelete(const Statement& s, const std::string& folder);
void runCreate(const Statement& s, const std::string& folder);
void runDrop(const Statement& s, const std::string& folder);

}  // namespace sql
