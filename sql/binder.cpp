// The binder: resolves names against the table files, fixes result types, widths, decimals
// and names, pulls aggregates out of expressions and binds subqueries.
#include <algorithm>
#include <cstdio>
#include <map>

#include "sql/bound.h"
#include "sql/diag.h"
#include "sql/functions.h"
#include "sql/lexer.h"

namespace sql {

namespace {

// Groups type letters into four classes for the type checks: character (C, M), numeric (N, F, Y,
// I, B), date (D, T) and logical (L). Any other letter maps to '0', including the '0' type of a
// NULL literal, and the checks accept '0' next to any class.
char typeClass(char t) {
  switch (t) {
    case 'C':
    case 'M':
      return 'C';
    case 'N':
    case 'F':
    case 'Y':
    case 'I':
    case 'B':
      return 'N';
    case 'D':
    case 'T':
      return 'D';
    case 'L':
      return 'L';
    default:
      return '0';
  }
}

// Accepts the pair when either side is class '0' or both sides share a class. For example, N
// against B passes because both are 'N', while C against D reaches throwMismatch.
void checkCompatible(const ColType& a, const ColType& b) {
  char x = typeClass(a.type), y = typeClass(b.type);
  if (x == '0' || y == '0' || x == y) return;
  throwMismatch();
}

[[noreturn]] void unknownColumn(const std::string& name) {
  throwError("42S22", kErrNoColumn, "SQL: Column '" + name + "' is not found.");
}

// {MM/DD/YYYY}, {MM/DD/YY}, {^YYYY-MM-DD[ HH:MM[:SS]]}; blank or invalid: the empty date.
BExprPtr dateLiteral(const std::string& body) {
  auto e = std::make_unique<BExpr>();
  e->op = Op::Const;
  std::string s = body;
  bool caret = false;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') i++;
  if (i < s.size() && s[i] == '^') {
    caret = true;
    i++;
  }
  // nums holds up to six parts: month, day, year (or year, month, day after a caret), then hour,
  // minute, second. digits counts the digits of each part, and a seventh digit in one part makes
  // the literal bad.
  int nums[6] = {0, 0, 0, 0, 0, 0}, digits[6] = {0, 0, 0, 0, 0, 0}, k = 0;
  bool bad = false, any = false;
  bool timePart = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      if (k > 5 || digits[k] >= 6) {
        bad = true;
        break;
      }
      nums[k] = nums[k] * 10 + (c - '0');
      digits[k]++;
      any = true;
    } else if (c == '/' || c == '-' || c == '.' || c == ':' || c == ',') {
      if (++k > 5) {  // more parts than a date and a time have
        bad = true;
        break;
      }
    } else if (c == ' ') {
      // A space moves on to the hour part only when the third part already has digits. Leading
      // spaces were skipped above, and any other space is ignored.
      if (k == 2 && digits[k] > 0) {
        k++;
        timePart = true;
      }
    } else if (c == 'A' || c == 'a' || c == 'P' || c == 'p' || c == 'M' || c == 'm') {
      // The letters A, P and M are accepted anywhere. A P adds 12 to an hour below 12, so hour 3
      // with P becomes 15. A and M change nothing, so a 12 with AM stays 12.
      if ((c == 'P' || c == 'p') && nums[3] < 12) nums[3] += 12;
    } else {
      bad = true;
    }
  }
  int64_t day = 0;
  if (any && !bad) {
    int y, m, d;
    if (caret) {
      y = nums[0];
      m = nums[1];
      d = nums[2];
    } else {
      m = nums[0];
      d = nums[1];
      y = nums[2];
      // Without a caret the order is month, day, year. A year of one or two digits is windowed: 49
      // becomes 2049 and 50 becomes 1950.
      if (digits[2] <= 2) y += y < 50 ? 2000 : 1900;
    }
    day = dayNumber(y, m, d);
  }
  // A time part started by a space, or a fourth part started by any separator, makes a datetime.
  // Its value is day * 86400 plus the time in seconds, so 10:30:15 adds 36000 + 1800 + 15 = 37815.
  // A day of 0 stays 0 with no time added.
  if (timePart || k > 2) {
    e->type = ColType{'T', 8, 0};
    e->k = dateTimeValue(day == 0 ? 0 : day * 86400 + nums[3] * 3600 + nums[4] * 60 + nums[5]);
  } else {
    e->type = ColType{'D', 8, 0};
    e->k = dateValue(day);
  }
  return e;
}

// Builds a structural key from the kind, qualifier, text, the DISTINCT and NOT flags, and the keys
// of all arguments, but not from positions. Two identical calls in one select, such as SUM(x) in
// the list and again in HAVING, therefore share one AggSpec.
std::string exprKey(const Expr& e) {
  std::string k = std::to_string((int)e.kind) + ":" + e.table + "." + e.text +
                  (e.distinct ? "D" : "") + (e.negated ? "N" : "") + "(";
  for (const auto& a : e.args) k += exprKey(*a) + ",";
  return k + ")";
}

// Binding state for one select. aggAllowed is true only in the select list, HAVING and ORDER BY.
// inAgg rejects an aggregate nested inside another aggregate's argument. aliasFirst makes HAVING
// prefer select-list names. aggIndex maps exprKey strings to indexes in sel->aggs. stmt stays null
// until GROUP BY is bound, so outputAlias finds nothing before then.
struct Binder {
  std::string folder;
  BoundSelect* sel = nullptr;
  const SelectStmt* stmt = nullptr;
  bool aggAllowed = false;
  bool inAgg = false;
  bool aliasFirst = false;  // HAVING: select-list names before columns
  std::map<std::string, int> aggIndex;

  BExprPtr bind(const Expr& e);
  BExprPtr column(const Expr& e);
  BExprPtr binary(const Expr& e);
  BExprPtr func(const Expr& e);
  BExprPtr aggregate(const Expr& e, int which);
  BExprPtr subquery(const Expr& e, Op op);
  int outputAlias(const std::string& name) const;
  BExprPtr outputRef(int idx) const;
};

BExprPtr constant(const Value& v, ColType t) {
  auto e = std::make_unique<BExpr>();
  e->op = Op::Const;
  e->k = v;
  e->type = t;
  return e;
}

// Returns the select-list index whose explicit alias equals name, else the first visible column
// whose generated name, upper-cased, equals name, else -1. Both loops stop at visible, so hidden
// ORDER BY columns are never found.
int Binder::outputAlias(const std::string& name) const {
  if (!stmt) return -1;
  for (size_t i = 0; i < stmt->items.size() && i < (size_t)sel->visible; i++)
    if (!stmt->items[i].alias.empty() && stmt->items[i].alias == name) return (int)i;
  for (int i = 0; i < sel->visible; i++)
    if (upperAscii(sel->cols[i].name) == name) return i;
  return -1;
}

// A reference to select-list column idx (an alias used in HAVING or ORDER BY).
BExprPtr Binder::outputRef(int idx) const {
  auto r = std::make_unique<BExpr>();
  r->op = Op::OutRef;
  r->agg = idx;
  r->type = sel->cols[idx].type;
  return r;
}

// In HAVING an unqualified name that matches a select-list name wins over columns. Otherwise the
// scopes are searched from the innermost outward, and within each scope the sources in FROM order.
// The first source that has the field wins, so an unqualified name present in two tables binds to
// the earlier table without an error.
BExprPtr Binder::column(const Expr& e) {
  if (aliasFirst && e.table.empty()) {
    int idx = outputAlias(e.text);
    if (idx >= 0) return outputRef(idx);
  }
  int depth = 0;
  for (BoundSelect* s = sel; s; s = s->parent, depth++) {
    for (size_t t = 0; t < s->sources.size(); t++) {
      const Source& src = s->sources[t];
      if (!e.table.empty() && e.table != src.alias && e.table != src.tableName) continue;
      int f = src.file->findField(e.text);
      if (f < 0) continue;
      const FieldInfo& fi = src.file->fields()[f];
      // A field the table file marks unsupported is refused only when it is actually referenced.
      if (!fi.supported)
        throwError("HYC00", kErrUnsupported,
                   "Field '" + fi.name + "' has type '" + std::string(1, fi.type) +
                       "', which is not supported.");
      auto r = std::make_unique<BExpr>();
      r->op = depth == 0 ? Op::Column : Op::Outer;
      r->depth = depth;
      r->table = (int)t;
      r->field = &fi;
      r->type = fi.colType();
      // Every select from this one up to, but not including, the scope that owns the field is
      // marked correlated, so each level between them knows it depends on an outer row.
      if (depth > 0)
        for (BoundSelect* c = sel; c && c != s; c = c->parent) c->correlated = true;
      return r;
    }
  }
  // A select-list name (HAVING, ORDER BY) when no column has it.
  if (e.table.empty() && aggAllowed) {
    int idx = outputAlias(e.text);
    if (idx >= 0) return outputRef(idx);
  }
  unknownColumn(e.table.empty() ? e.text : e.table + "." + e.text);
}

// Both sides are bound before the operator picks the result type. For + and -, N with 2 decimals
// plus N with 3 decimals gives N 20 with 3, and C 10 + C 5 gives C 15. Date plus or minus a number
// keeps the date type, a number plus a date takes the date's type, and date - date gives N 20 with
// 0. With NULL on one side, the type comes from the other side.
BExprPtr Binder::binary(const Expr& e) {
  auto r = std::make_unique<BExpr>();
  BExprPtr a = bind(*e.args[0]);
  BExprPtr b = bind(*e.args[1]);
  const ColType ta = a->type, tb = b->type;
  const std::string& op = e.text;
  char ca = typeClass(ta.type), cb = typeClass(tb.type);
  if (op == "AND" || op == "OR") {
    if ((ca != 'L' && ca != '0') || (cb != 'L' && cb != '0')) throwMismatch();
    r->op = op == "AND" ? Op::And : Op::Or;
    r->type = ColType{'L', 1, 0};
  } else if (op == "=" || op == "==" || op == "<>" || op == "<" || op == ">" || op == "<=" ||
             op == ">=") {
    checkCompatible(ta, tb);
    r->op = Op::Cmp;
    r->cmp = op == "<>"   ? CmpOp::Ne
             : op == "<"  ? CmpOp::Lt
             : op == ">"  ? CmpOp::Gt
             : op == "<=" ? CmpOp::Le
             : op == ">=" ? CmpOp::Ge
                          : CmpOp::Eq;
    r->type = ColType{'L', 1, 0};
  } else if (op == "$") {
    if ((ca != 'C' && ca != '0') || (cb != 'C' && cb != '0')) throwMismatch();
    r->op = Op::Contains;
    r->type = ColType{'L', 1, 0};
  } else if (op == "+" || op == "-") {
    r->op = op == "+" ? Op::Add : Op::Sub;
    if (ca == 'N' && cb == 'N') {
      bool dbl = ta.type == 'B' || tb.type == 'B';
      r->type = ColType{dbl ? 'B' : 'N', 20, std::max(ta.decimals, tb.decimals)};
    } else if (ca == 'C' && cb == 'C') {
      r->type = ColType{'C', ta.width + tb.width, 0};
    } else if (ca == 'D' && cb == 'N') {
      r->type = ta;
    } else if (ca == 'N' && cb == 'D' && op == "+") {
      r->type = tb;
    } else if (ca == 'D' && cb == 'D' && op == "-") {
      r->type = ColType{'N', 20, 0};
    } else if (ca == '0' || cb == '0') {
      r->type = ca == '0' ? tb : ta;
    } else {
      throwMismatch();
    }
  } else {
    // Every remaining operator needs numeric or NULL operands. Multiplication adds the decimals,
    // capped at 18 (2 + 3 gives 5). Division keeps at least 2 decimals, so 0 and 0 gives 2. Any
    // operator other than *, / and % becomes Pow, which is always B 8.
    if ((ca != 'N' && ca != '0') || (cb != 'N' && cb != '0')) throwMismatch();
    bool dbl = ta.type == 'B' || tb.type == 'B';
    if (op == "*") {
      r->op = Op::Mul;
      r->type = ColType{dbl ? 'B' : 'N', 20, std::min(ta.decimals + tb.decimals, 18)};
    } else if (op == "/") {
      r->op = Op::Div;
      r->type = ColType{dbl ? 'B' : 'N', 20, std::max({ta.decimals, tb.decimals, 2})};
    } else if (op == "%") {
      r->op = Op::Mod;
      r->type = ColType{dbl ? 'B' : 'N', 20, std::max(ta.decimals, tb.decimals)};
    } else {
      r->op = Op::Pow;
      r->type = ColType{'B', 8, std::max({ta.decimals, tb.decimals, 2})};
    }
  }
  r->args.push_back(std::move(a));
  r->args.push_back(std::move(b));
  return r;
}

// Identical calls reuse one AggSpec through exprKey, so the value is computed once. A star
// argument is allowed only for COUNT, and any argument count other than one, including zero,
// raises the bad-argument error. inAgg is set only while the argument is bound.
BExprPtr Binder::aggregate(const Expr& e, int which) {
  if (!aggAllowed || inAgg) throwError("HY000", kErrGroup, "Invalid use of an aggregate function.");
  std::string key = exprKey(e);
  auto it = aggIndex.find(key);
  int idx;
  if (it != aggIndex.end()) {
    idx = it->second;
  } else {
    AggSpec spec;
    spec.func = which;
    spec.distinct = e.distinct;
    if (!(e.args.size() == 1 && e.args[0]->kind == ExprKind::Star)) {
      if (e.args.size() != 1)
        throwError("22023", kErrBadArgument, "Function argument value, type, or count is invalid.");
      inAgg = true;
      spec.arg = bind(*e.args[0]);
      inAgg = false;
    } else if (which != kAggCount) {
      throwSyntax();
    }
    // COUNT(*) has no argument expression, so a numeric placeholder type stands in for the type
    // checks below.
    ColType at = spec.arg ? spec.arg->type : ColType{'N', 10, 0};
    switch (which) {
      case kAggCount:
        spec.type = ColType{'N', 10, 0};
        break;
      case kAggSum:
        if (typeClass(at.type) != 'N' && at.type != '0') throwMismatch();
        // SUM of B stays B 8 and SUM of Y keeps the Y type. Any other numeric argument gives N 20
        // with the argument's decimals. AVG is always N 20 with 4 decimals, and MAX and MIN take
        // the argument's type.
        spec.type = at.type == 'B'   ? ColType{'B', 8, at.decimals}
                    : at.type == 'Y' ? at
                                     : ColType{'N', 20, at.decimals};
        break;
      case kAggAvg:
        if (typeClass(at.type) != 'N' && at.type != '0') throwMismatch();
        spec.type = ColType{'N', 20, 4};
        break;
      default:
        spec.type = at;
        break;
    }
    idx = (int)sel->aggs.size();
    sel->aggs.push_back(std::move(spec));
    aggIndex[key] = idx;
  }
  auto r = std::make_unique<BExpr>();
  r->op = Op::AggRef;
  r->agg = idx;
  r->type = sel->aggs[idx].type;
  return r;
}

// COUNT, SUM and AVG are routed to aggregate whatever their argument count. MAX and MIN become
// aggregates only with exactly one argument and are otherwise looked up as ordinary functions. An
// unknown name raises an error that names a .prg file.
BExprPtr Binder::func(const Expr& e) {
  const std::string& n = e.text;
  int argc = (int)e.args.size();
  if (wordMatches(n, "COUNT")) return aggregate(e, kAggCount);
  if (n == "SUM" || wordMatches(n, "SUM")) return aggregate(e, kAggSum);
  if (n == "AVG" || wordMatches(n, "AVERAGE")) return aggregate(e, kAggAvg);
  if ((n == "MAX" || n == "MIN") && argc == 1) return aggregate(e, n == "MAX" ? kAggMax : kAggMin);
  int id = functionId(n);
  if (id < 0) throwError("42000", kErrFunction, "File '" + upperAscii(n) + ".prg' does not exist.");
  auto r = std::make_unique<BExpr>();
  r->op = Op::Func;
  r->func = id;
  std::vector<ColType> types;
  std::vector<Value> consts;
  for (const auto& a : e.args) {
    if (a->kind == ExprKind::Star) throwSyntax();
    r->args.push_back(bind(*a));
    types.push_back(r->args.back()->type);
    // The values of constant arguments are passed to functionType alongside the types, so a result
    // type can depend on them. Non-constant arguments pass an empty Value.
    consts.push_back(r->args.back()->op == Op::Const ? r->args.back()->k : Value());
  }
  r->type = functionType(id, argc, types.data(), consts.data());
  // The first argument of IIF must be logical or NULL. IIF and NVL get their own ops instead of
  // Op::Func.
  if (id == functionIdIif()) {
    if (typeClass(types[0].type) != 'L' && types[0].type != '0') throwMismatch();
    r->op = Op::Iif;
  } else if (id == functionIdNvl()) {
    r->op = Op::Nvl;
  }
  return r;
}

// The subquery is bound with this select as its parent, so its names can reach outer columns.
// Every kind except EXISTS needs exactly one visible column. The correlated flag is copied onto
// the node so it is known whether the result can be kept in cached. For IN, the left operand is
// bound in the current scope and checked against the subquery's column.
BExprPtr Binder::subquery(const Expr& e, Op op) {
  auto r = std::make_unique<BExpr>();
  r->op = op;
  r->negated = e.negated;
  r->sub = bindSelect(*e.select, folder, sel);
  if (op != Op::Exists && r->sub->visible != 1)
    throwError("HY000", kErrSubquery, "Subquery must return one column.");
  r->correlated = r->sub->correlated;
  if (op == Op::Scalar)
    r->type = r->sub->cols[0].type;
  else
    r->type = ColType{'L', 1, 0};
  if (op == Op::InSelect) {
    r->args.push_back(bind(*e.args[0]));
    checkCompatible(r->args[0]->type, r->sub->cols[0].type);
  }
  return r;
}

BExprPtr Binder::bind(const Expr& e) {
  switch (e.kind) {
    case ExprKind::Number: {
      Value v;
      // A number's width is its text length and its decimals come from the parsed scale, so 123.45
      // gives N 6 with 2. A scale above 18 is rejected.
      if (!parseDecimal(e.text.data(), e.text.size(), &v)) throwSyntax();
      if (v.scale > 18) throwSyntax();
      int w = (int)e.text.size();
      return constant(v, ColType{'N', w, v.scale});
    }
    case ExprKind::String: {
      auto r = std::make_unique<BExpr>();
      r->op = Op::Const;
      // The string bytes are copied into the node, and the Value is built over that copy. The
      // width is the byte length, and an empty string gets width 0.
      r->text = e.text;
      r->k = strValue(r->text.data(), r->text.size());
      r->type = ColType{'C', (int)e.text.size(), 0};
      return r;
    }
    case ExprKind::Date:
    case ExprKind::DateTime:
      return dateLiteral(e.text);
    case ExprKind::Bool:
      return constant(boolValue(e.boolValue), ColType{'L', 1, 0});
    case ExprKind::Null:
      return constant(nullValue(), ColType{'0', 1, 0});
    case ExprKind::Column:
      return column(e);
    case ExprKind::Star:
      throwSyntax();
    case ExprKind::Unary: {
      BExprPtr a = bind(*e.args[0]);
      auto r = std::make_unique<BExpr>();
      if (e.text == "NOT") {
        if (typeClass(a->type.type) != 'L' && a->type.type != '0') throwMismatch();
        r->op = Op::Not;
        r->type = ColType{'L', 1, 0};
      } else {
        if (typeClass(a->type.type) != 'N' && a->type.type != '0') throwMismatch();
        if (e.text == "+") return a;
        // A unary minus on a numeric constant is folded in place and the width grows by one for
        // the sign, so -5 gives width 2. Unary plus returns its operand unchanged.
        if (a->op == Op::Const && a->k.kind == Kind::Num) {
          a->k.i = -a->k.i;
          a->type.width++;
          return a;
        }
        r->op = Op::Neg;
        r->type = a->type;
      }
      r->args.push_back(std::move(a));
      return r;
    }
    case ExprKind::Binary:
      return binary(e);
    case ExprKind::Func:
      return func(e);
    case ExprKind::Like: {
      auto r = std::make_unique<BExpr>();
      r->op = Op::Like;
      r->negated = e.negated;
      r->type = ColType{'L', 1, 0};
      for (const auto& a : e.args) {
        r->args.push_back(bind(*a));
        char c = typeClass(r->args.back()->type.type);
        if (c != 'C' && c != '0') throwMismatch();
      }
      return r;
    }
    case ExprKind::Between: {
      auto r = std::make_unique<BExpr>();
      r->op = Op::Between;
      r->negated = e.negated;
      r->type = ColType{'L', 1, 0};
      for (const auto& a : e.args) r->args.push_back(bind(*a));
      // The bounds of BETWEEN are each checked against the tested value, and the items of an IN
      // list are each checked against its first argument.
      checkCompatible(r->args[0]->type, r->args[1]->type);
      checkCompatible(r->args[0]->type, r->args[2]->type);
      return r;
    }
    case ExprKind::In: {
      auto r = std::make_unique<BExpr>();
      r->op = Op::InList;
      r->negated = e.negated;
      r->type = ColType{'L', 1, 0};
      for (const auto& a : e.args) {
        r->args.push_back(bind(*a));
        checkCompatible(r->args[0]->type, r->args.back()->type);
      }
      return r;
    }
    case ExprKind::IsNull: {
      auto r = std::make_unique<BExpr>();
      r->op = Op::IsNull;
      r->negated = e.negated;
      r->type = ColType{'L', 1, 0};
      r->args.push_back(bind(*e.args[0]));
      return r;
    }
    case ExprKind::InSelect:
      return subquery(e, Op::InSelect);
    case ExprKind::Exists:
      return subquery(e, Op::Exists);
    case ExprKind::Subquery:
      return subquery(e, Op::Scalar);
  }
  // Reached only for a kind value outside the enumeration.
  throwSyntax();
}

// Flattens a tree of AND nodes into separate conjuncts, moving them out of the nodes, so a AND (b
// AND c) gives [a, b, c].
void splitAnd(BExprPtr e, std::vector<BExprPtr>* out) {
  if (e->op == Op::And) {
    splitAnd(std::move(e->args[0]), out);
    splitAnd(std::move(e->args[1]), out);
    return;
  }
  out->push_back(std::move(e));
}

// Default output names. A column gives its lower-cased name. An aggregate over * gives a bare
// prefix such as cnt, and an aggregate over a column gives prefix_column, such as sum_price.
// Anything else gives exp_N, where N is the 1-based output position and star expansions count
// toward it.
std::string baseName(const Expr& e, int position) {
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c += 32;
    return s;
  };
  if (e.kind == ExprKind::Column) return lower(e.text);
  if (e.kind == ExprKind::Func) {
    const char* prefix = nullptr;
    const std::string& n = e.text;
    if (wordMatches(n, "COUNT"))
      prefix = "cnt";
    else if (n == "SUM" || wordMatches(n, "SUM"))
      prefix = "sum";
    else if (n == "AVG" || wordMatches(n, "AVERAGE"))
      prefix = "avg";
    else if (n == "MAX" && e.args.size() == 1)
      prefix = "max";
    else if (n == "MIN" && e.args.size() == 1)
      prefix = "min";
    if (prefix) {
      if (e.args.size() == 1 && e.args[0]->kind == ExprKind::Star) return prefix;
      if (e.args.size() == 1 && e.args[0]->kind == ExprKind::Column)
        return std::string(prefix) + "_" + lower(e.args[0]->text);
    }
  }
  return "exp_" + std::to_string(position);
}

// Names are cut to 10 characters first. Repeated names then get _a, _b and so on in order, with
// the stem cut to leave room for the suffix. Two sum_amount columns become sum_amou_a and
// sum_amou_b.
void nameColumns(BoundSelect* s, std::vector<std::string> base) {
  std::map<std::string, int> count, seen;
  for (auto& b : base) {
    if (b.size() > 10) b.resize(10);
    count[b]++;
  }
  for (size_t i = 0; i < base.size(); i++) {
    std::string n = base[i];
    if (count[n] > 1) {
      int k = seen[n]++;
      std::string suffix = "_";
      suffix += (char)('a' + k % 26);
      n = n.substr(0, std::min<size_t>(n.size(), 10 - suffix.size())) + suffix;
    }
    s->cols[i].name = n;
  }
}

// All FROM tables are opened for reading before any ON clause is bound, so an ON clause can name
// any table in the FROM list, including later ones. Aggregates in ON are rejected because
// aggAllowed is false.
void openSources(const SelectStmt& st, BoundSelect* s, const std::string& folder, Binder* b) {
  for (const TableRef& ref : st.from) {
    Source src;
    src.file = std::make_unique<TableFile>();
    src.file->open(folder, ref.name, false);
    src.tableName = src.file->alias();
    src.alias = ref.alias.empty() ? src.tableName : ref.alias;
    src.join = ref.join;
    s->sources.push_back(std::move(src));
  }
  // ON conditions see the tables joined so far (and, leniently, all of them).
  for (size_t i = 0; i < st.from.size(); i++) {
    if (!st.from[i].on) continue;
    b->aggAllowed = false;
    s->sources[i].on = b->bind(*st.from[i].on);
  }
}

}  // namespace

std::unique_ptr<BoundSelect> bindSelect(const SelectStmt& st, const std::string& folder,
                                        BoundSelect* parent) {
  auto s = std::make_unique<BoundSelect>();
  s->parent = parent;
  Binder b;
  b.folder = folder;
  b.sel = s.get();
  // The select list is bound before GROUP BY, HAVING and ORDER BY, so visible and the column names
  // exist for their position and alias lookups.
  openSources(st, s.get(), folder, &b);

  // Select list.
  std::vector<std::string> names;
  b.aggAllowed = true;
  int position = 0;
  for (const SelectItem& item : st.items) {
    // A star expands to every source whose alias or table name matches the qualifier, or to every
    // source when there is no qualifier. Fields of type '0' are skipped. Each field is bound
    // through bind, so an unsupported field still raises its error.
    if (item.expr->kind == ExprKind::Star) {
      bool any = false;
      for (size_t t = 0; t < s->sources.size(); t++) {
        const Source& src = s->sources[t];
        if (!item.expr->table.empty() && item.expr->table != src.alias &&
            item.expr->table != src.tableName)
          continue;
        any = true;
        for (const FieldInfo& f : src.file->fields()) {
          if (f.type == '0') continue;
          Expr ce(ExprKind::Column, item.expr->pos);
          ce.table = src.alias;
          ce.text = f.name;
          OutputCol col;
          col.expr = b.bind(ce);
          col.type = col.expr->type;
          s->cols.push_back(std::move(col));
          std::string lower = f.name;
          for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c += 32;
          names.push_back(lower);
          position++;
        }
      }
      if (!any) unknownColumn(item.expr->table + ".*");
      continue;
    }
    position++;
    OutputCol col;
    col.expr = b.bind(*item.expr);
    col.type = col.expr->type;
    // A NULL-typed column becomes C 1, and a character column of width 0 is widened to 1.
    if (col.type.type == '0') col.type = ColType{'C', 1, 0};
    if (col.type.type == 'C' && col.type.width < 1) col.type.width = 1;
    s->cols.push_back(std::move(col));
    if (!item.alias.empty()) {
      std::string a = item.alias;
      for (char& c : a)
        if (c >= 'A' && c <= 'Z') c += 32;
      names.push_back(a);
    } else {
      names.push_back(baseName(*item.expr, position));
    }
  }
  // visible is fixed here. ORDER BY may later append hidden columns after it.
  s->visible = (int)s->cols.size();
  nameColumns(s.get(), names);

  // WHERE.
  b.aggAllowed = false;
  if (st.where) {
    BExprPtr w = b.bind(*st.where);
    if (typeClass(w->type.type) != 'L' && w->type.type != '0') throwMismatch();
    splitAnd(std::move(w), &s->conjuncts);
  }

  // GROUP BY: position, column name, select-list name, or expression.
  for (const ExprPtr& g : st.groupBy) {
    // A number is a 1-based select-list position, and that key points at the column's expression
    // without owning it. Otherwise the key is bound as an expression first, so a real column beats
    // a select-list name. Only when that fails for an unqualified name is the select-list name
    // tried, and the original error is rethrown if that also fails.
    if (g->kind == ExprKind::Number) {
      int pos = std::atoi(g->text.c_str());
      if (pos < 1 || pos > s->visible)
        throwError("HY000", kErrGroup, "GROUP BY clause is invalid.");
      s->groupKeys.push_back(s->cols[pos - 1].expr.get());
      continue;
    }
    b.aggAllowed = false;
    b.stmt = &st;
    try {
      s->ownedKeys.push_back(b.bind(*g));
    } catch (const SqlError&) {
      int idx = g->kind == ExprKind::Column && g->table.empty() ? b.outputAlias(g->text) : -1;
      if (idx < 0) throw;
      s->groupKeys.push_back(s->cols[idx].expr.get());
      continue;
    }
    s->groupKeys.push_back(s->ownedKeys.back().get());
  }

  // HAVING and ORDER BY may use aggregates and select-list names.
  b.stmt = &st;
  b.aggAllowed = true;
  if (st.having) {
    b.aliasFirst = true;
    s->having = b.bind(*st.having);
    b.aliasFirst = false;
  }
  // An ORDER BY item is a 1-based position, an unqualified select-list name, or any other
  // expression. Any other expression is added as a hidden column named _order, and the order entry
  // points at it.
  for (const OrderItem& o : st.orderBy) {
    int idx = -1;
    if (o.expr->kind == ExprKind::Number) {
      idx = std::atoi(o.expr->text.c_str()) - 1;
      if (idx < 0 || idx >= s->visible)
        throwError("HY000", kErrGroup, "ORDER BY clause is invalid.");
    } else if (o.expr->kind == ExprKind::Column && o.expr->table.empty()) {
      idx = b.outputAlias(o.expr->text);
    }
    if (idx < 0) {
      OutputCol col;
      col.expr = b.bind(*o.expr);
      col.type = col.expr->type;
      col.name = "_order";
      s->cols.push_back(std::move(col));
      idx = (int)s->cols.size() - 1;
    }
    s->order.push_back({idx, o.desc});
  }
  // Grouping applies when an aggregate appears anywhere, including in HAVING and ORDER BY, or when
  // GROUP BY keys exist.
  s->aggregate = !s->aggs.empty() || !s->groupKeys.empty();
  s->distinct = st.distinct;
  s->top = st.top;
  s->topPercent = st.topPercent;
  if (st.unionNext) {
    // The next UNION select is bound with the same parent, not as a child. Only the counts of
    // visible columns are compared, not their types.
    s->unionNext = bindSelect(*st.unionNext, folder, parent);
    s->unionAll = st.unionAll;
    if (s->unionNext->visible != s->visible)
      throwError("HY000", kErrSubquery, "SELECTs are not union compatible.");
  }
  return s;
}

// Binds against a scope the caller supplies. aggAllowed stays false and stmt null, so aggregates
// and select-list names are refused.
BExprPtr bindTableExpr(const Expr& e, BoundSelect* scope, const std::string& folder) {
  Binder b;
  b.folder = folder;
  b.sel = scope;
  return b.bind(e);
}

}  // namespace sql
