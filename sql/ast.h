// Parsed nodes: what the parser builds from tokens, before any name is resolved. Positions
// are byte offsets into the statement, kept for messages. The binder turns these into the
// bound nodes of bound.h.
//
// Ownership: a Statement owns its whole tree (unique_ptr). Thread safety: plain data.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sql {

struct SelectStmt;

enum class ExprKind {
  Number,
  String,
  Date,
  DateTime,
  Bool,
  Null,
  Column,
  Star,
  Unary,
  Binary,
  Func,
  In,
  InSelect,
  Between,
  IsNull,
  Exists,
  Subquery,
  Like
};

struct Expr {
  ExprKind kind;
  int pos = 0;
  std::string text;       // literal text, column name, function name, operator
  std::string table;      // qualifier of a column or of alias.*
  bool negated = false;   // NOT IN, NOT BETWEEN, IS NOT NULL, NOT LIKE
  bool distinct = false;  // COUNT(DISTINCT x)
  bool boolValue = false;
  int height = 1;  // of the tree below, for the chain bound
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<SelectStmt> select;  // InSelect, Exists, Subquery
  explicit Expr(ExprKind k, int p) : kind(k), pos(p) {}
};
typedef std::unique_ptr<Expr> ExprPtr;

struct SelectItem {
  ExprPtr expr;
  std::string alias;
};

enum class JoinKind { Comma, Inner, Left, Right, Full };

struct TableRef {
  std::string name;   // as written (maybe with .DBF)
  std::string alias;  // upper case; defaults to the name without extension
  JoinKind join = JoinKind::Comma;
  ExprPtr on;
  int pos = 0;
};

struct OrderItem {
  ExprPtr expr;
  bool desc = false;
};

struct SelectStmt {
  bool distinct = false;
  long long top = -1;
  bool topPercent = false;
  std::vector<SelectItem> items;
  std::vector<TableRef> from;
  ExprPtr where;
  std::vector<ExprPtr> groupBy;
  ExprPtr having;
  std::vector<OrderItem> orderBy;
  std::unique_ptr<SelectStmt> unionNext;  // UNION chain; ORDER BY of the last applies to all
  bool unionAll = false;
};

struct ColumnDef {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  bool nullable = false;
};

enum class StmtKind { Select, Insert, Update, Delete, Create, Drop };

struct Statement {
  StmtKind kind = StmtKind::Select;
  std::unique_ptr<SelectStmt> select;
  std::string table;  // INSERT/UPDATE/DELETE/CREATE/DROP target
  int tablePos = 0;
  std::vector<std::string> columns;  // INSERT column list / UPDATE targets
  std::vector<ExprPtr> values;       // INSERT values / UPDATE expressions
  ExprPtr where;
  std::vector<ColumnDef> defs;  // CREATE TABLE
};

}  // namespace sql
