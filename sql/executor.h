// The executor: runs bound selects (scan, joins, filters, grouping, sorting, union) into a
// materialised result set, and evaluates bound expressions row by row.
//
// Table files are read in large blocks; the first table of a FROM streams (or, filtered by
// an equality with a literal, reads the candidates of an equality index, table_index.h), the
// others are held in memory for hash or nested-loop joins; a large single-table select is
// scanned by two threads in halves. Ownership: a ResultSet owns its values' bytes. One caller
// thread at a time per bound select. Errors are thrown as SqlError.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sql/arena.h"
#include "sql/bound.h"

namespace sql {

struct ResultSet {
  std::vector<std::string> names;
  std::vector<ColType> types;
  std::vector<Value> cells;  // rows x names.size()
  size_t rows = 0;
  Arena arena;
  const Value* row(size_t r) const { return &cells[r * names.size()]; }
};

// The evaluation context of one row: a record per source (null for a null-extended outer
// join row), the current group's aggregate values and output row, the enclosing select's
// context for correlated subqueries, and scratch space for computed strings.
struct Ctx {
  BoundSelect* sel = nullptr;
  std::vector<const char*> rec;
  const Value* aggValues = nullptr;
  const Value* outRow = nullptr;
  Ctx* outer = nullptr;
  Arena* arena = nullptr;
};

Value eval(const BExpr& e, Ctx& c);
bool evalTrue(const BExpr& e, Ctx& c);
// Normalised key bytes of a value for hashing (equal values under `=` give equal keys).
void appendKey(const Value& v, std::string* out);
// The key of a text value of n bytes at s: what appendKey gives for strValue(s, n).
void appendTextKey(const char* s, size_t n, std::string* out);
// The same bytes written at out, which has room for n + kTextKeyExtra; returns their count.
constexpr size_t kTextKeyExtra = 6;
inline size_t textKey(const char* s, size_t n, char* out) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) n--;
  out[0] = 'C';
  memcpy(out + 1, s, n);
  out[n + 1] = '\0';
  uint32_t len = (uint32_t)n;
  memcpy(out + n + 2, &len, 4);
  return n + kTextKeyExtra;
}

// Does now what evaluating e would otherwise do at its first use and keep in the bound tree
// (an uncorrelated subquery is run, the set of a long IN list made), so that from then on
// evaluations only read the tree and two threads may share it. False when e holds a
// correlated subquery, which runs again for each row.
bool settleSharedState(const BExpr& e, Ctx& c);

// Runs an IN (subquery) node's subquery, unless it is uncorrelated and has run already.
void settleSubquery(const BExpr& in, Ctx& c);
// Whether a key (appendKey's bytes) is among the rows of a settled IN node: 1 or 0 (NOT IN
// reversed), or -1 for unknown (not there, and one of the rows was NULL).
int setVerdict(const BExpr& in, std::string_view key);

void runSelect(BoundSelect& s, Ctx* outer, ResultSet* out);

}  // namespace sql
