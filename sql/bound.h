// Bound nodes: the binder's output. Names are resolved to a source table and field, result
// types, widths, decimals and names are fixed, aggregates are pulled out into AggSpecs, and
// subqueries are bound selects of their own. The executor runs these; the parser's nodes
// (ast.h) are not used past the binder.
//
// Ownership: a BoundSelect owns its sources (open table files), expressions and subqueries.
// One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "sql/ast.h"
#include "sql/key_table.h"
#include "sql/table.h"
#include "sql/value.h"

namespace sql {

struct BoundSelect;

enum class Op : uint8_t {
  Const,
  Column,
  Outer,
  AggRef,
  Neg,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Pow,
  Cmp,
  Contains,
  Like,
  And,
  Or,
  Not,
  InList,
  InSelect,
  Exists,
  Scalar,
  Between,
  IsNull,
  Func,
  OutRef,
  Iif,
  Nvl,
  DateLit
};
enum class CmpOp : uint8_t { Eq, Ne, Lt, Gt, Le, Ge };

struct BExpr {
  Op op = Op::Const;
  CmpOp cmp = CmpOp::Eq;
  ColType type;
  Value k;           // Const (string bytes in `text`)
  std::string text;  // storage of a constant string
  int table = -1;    // Column/Outer: source index
  int depth = 0;     // Outer: scopes up (1 = the enclosing select)
  const FieldInfo* field = nullptr;
  int func = 0;  // Func: function id (functions.h)
  int agg = -1;  // AggRef: aggregate index; OutRef: output column index
  bool negated = false;
  std::vector<std::unique_ptr<BExpr>> args;
  std::unique_ptr<BoundSelect> sub;
  // Uncorrelated subqueries run once; their results are kept here.
  bool cached = false;
  bool correlated = false;
  std::unique_ptr<KeyTable> set;  // IN (SELECT ...) and long constant IN lists
  bool setHasNull = false;
  Value scalar;
  std::string scalarBytes;
};
typedef std::unique_ptr<BExpr> BExprPtr;

struct Source {
  std::unique_ptr<TableFile> file;
  std::string alias;
  std::string tableName;
  JoinKind join = JoinKind::Comma;
  BExprPtr on;
};

struct OutputCol {
  std::string name;
  ColType type;
  BExprPtr expr;
};

enum AggFunc { kAggCount, kAggSum, kAggAvg, kAggMax, kAggMin };

struct AggSpec {
  int func = kAggCount;
  bool distinct = false;
  BExprPtr arg;  // null for COUNT(*)
  ColType type;
};

struct BoundSelect {
  std::vector<Source> sources;
  std::vector<BExprPtr> conjuncts;  // WHERE, split at AND
  std::vector<OutputCol> cols;      // visible columns first, then hidden sort keys
  int visible = 0;
  std::vector<AggSpec> aggs;
  std::vector<const BExpr*> groupKeys;  // point into cols or ownedKeys
  std::vector<BExprPtr> ownedKeys;
  BExprPtr having;
  std::vector<std::pair<int, bool>> order;  // output column, descending
  bool distinct = false;
  long long top = -1;
  bool topPercent = false;
  bool aggregate = false;
  bool correlated = false;  // refers to an enclosing select
  std::unique_ptr<BoundSelect> unionNext;
  bool unionAll = false;
  BoundSelect* parent = nullptr;
};

// Binds a parsed SELECT against the tables of folder (opened for reading). Throws SqlError.
std::unique_ptr<BoundSelect> bindSelect(const SelectStmt& s, const std::string& folder,
                                        BoundSelect* parent);

// Binds an expression over one table (UPDATE, DELETE) or none (INSERT values).
BExprPtr bindTableExpr(const Expr& e, BoundSelect* scope, const std::string& folder);

}  // namespace sql
