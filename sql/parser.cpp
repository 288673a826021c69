// Recursive-descent parser of the dialect: SELECT (clauses after FROM in any order, joins,
// UNION), INSERT, UPDATE, DELETE, CREATE TABLE, DROP TABLE, and expressions by the operator
// table of the language (loosest first): OR, AND, NOT, relational, + -, * / %, ^, unary.
#include "sql/parser.h"

#include <algorithm>

#include "sql/diag.h"
#include "sql/lexer.h"

namespace sql {

namespace {

// Walks the token vector by index p_, with one method per grammar rule, and throws SqlError
// through throwError on the first problem; the caller's Statement is filled as parsing goes. text_
// is kept for tableName, which reads raw bytes instead of tokens. Token texts are views into the
// statement, so every name and node copies its text.
class Parser {
 public:
  Parser(std::string_view text, std::vector<Token>& toks) : text_(text), t_(toks) {}

  void statement(Statement* out);

 private:
  std::string_view text_;
  std::vector<Token>& t_;
  // p_ never passes the End token, because no rule consumes End, so cur() stays in range.
  size_t p_ = 0;
  // Nesting depth, raised and lowered by Depth guards and bounded by kMaxDepth.
  int depth_ = 0;

  const Token& cur() const { return t_[p_]; }
  // Looks k tokens ahead, clamped to the final End token.
  const Token& peek(int k = 1) const { return t_[p_ + k < t_.size() ? p_ + k : t_.size() - 1]; }
  bool is(Tok k) const { return cur().kind == k; }
  // Only words can be keywords, and abbreviations count: "SELE", "WHER" and "ORDE" are keywords
  // here.
  Kw kw() const { return cur().kind == Tok::Word ? keywordOf(cur().text) : Kw::None; }
  bool isKw(Kw k) const { return kw() == k; }
  bool acceptKw(Kw k) {
    if (isKw(k)) {
      p_++;
      return true;
    }
    return false;
  }
  bool accept(Tok k) {
    if (is(k)) {
      p_++;
      return true;
    }
    return false;
  }
  void expect(Tok k) {
    if (!accept(k)) throwSyntax();
  }
  void expectKw(Kw k) {
    if (!acceptKw(k)) throwSyntax();
  }
  // Consumes one word and returns it upper-cased, so names end up compared without regard to case.
  std::string word() {
    if (!is(Tok::Word)) throwSyntax();
    return upperAscii(t_[p_++].text);
  }

  // Created by each rule that can recurse: select, expr, funcCall, and each NOT or sign. Deep
  // nesting, such as many parentheses, NOTs or signs, therefore fails with a syntax error once
  // kMaxDepth is passed.
  struct Depth {
    Parser* p;
    explicit Depth(Parser* pp) : p(pp) {
      if (++p->depth_ > kMaxDepth) throwError("42000", kErrSyntax, "Syntax error.");
    }
    ~Depth() { p->depth_--; }
  };

  std::unique_ptr<SelectStmt> select();
  void selectList(SelectStmt* s);
  void fromList(SelectStmt* s);
  TableRef tableRef();
  std::string tableName(int* pos);
  bool clause(SelectStmt* s);

  ExprPtr expr();
  ExprPtr orExpr();
  ExprPtr andExpr();
  ExprPtr notExpr();
  ExprPtr relExpr();
  ExprPtr addExpr();
  ExprPtr mulExpr();
  ExprPtr powExpr();
  ExprPtr unaryExpr();
  ExprPtr primary();
  ExprPtr funcCall();
  ExprPtr binary(const char* op, ExprPtr a, ExprPtr b, int pos) {
    // Long operator chains make deep trees; bound them like nesting.
    int h = std::max(a->height, b->height) + 1;
    if (h > kMaxChain) throwError("42000", kErrSyntax, "Syntax error.");
    auto e = std::make_unique<Expr>(ExprKind::Binary, pos);
    e->height = h;
    e->text = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  void insert(Statement* s);
  void update(Statement* s);
  void create(Statement* s);
};

// Dispatches on the first word; every branch consumes its keyword except SELECT, which select()
// expects itself. A complete statement must be followed by End, so "DROP TABLE t x" fails with the
// unrecognized-phrase error because x is left over.
void Parser::statement(Statement* out) {
  Kw k = kw();
  if (k == Kw::Select) {
    out->kind = StmtKind::Select;
    out->select = select();
  } else if (k == Kw::Insert) {
    p_++;
    insert(out);
  } else if (k == Kw::Update) {
    p_++;
    update(out);
  } else if (k == Kw::Delete) {
    p_++;
    out->kind = StmtKind::Delete;
    expectKw(Kw::From);
    out->table = tableName(&out->tablePos);
    if (acceptKw(Kw::Where)) out->where = expr();
  } else if (k == Kw::Create) {
    p_++;
    create(out);
  } else if (k == Kw::Drop) {
    p_++;
    out->kind = StmtKind::Drop;
    expectKw(Kw::Table);
    out->table = tableName(&out->tablePos);
  } else {
    throwError("42000", kErrUnrecognized, "Command contains unrecognized phrase/keyword.");
  }
  if (!is(Tok::End))
    throwError("42000", kErrUnrecognized, "Command contains unrecognized phrase/keyword.");
}

std::unique_ptr<SelectStmt> Parser::select() {
  Depth d(this);
  expectKw(Kw::Select);
  auto s = std::make_unique<SelectStmt>();
  // DISTINCT and ALL exclude each other; ALL is accepted and has no effect.
  if (acceptKw(Kw::Distinct))
    s->distinct = true;
  else
    acceptKw(Kw::All);
  // TOP takes a literal number only, parsed as an integer, with PERCENT optional after it.
  if (acceptKw(Kw::Top)) {
    if (!is(Tok::Number)) throwSyntax();
    s->top = std::stoll(std::string(cur().text));
    p_++;
    if (acceptKw(Kw::Percent)) s->topPercent = true;
  }
  selectList(s.get());
  // FROM is optional. WHERE, GROUP BY, HAVING and ORDER BY may follow in any order, one per call
  // to clause().
  if (acceptKw(Kw::From)) fromList(s.get());
  while (clause(s.get())) {
  }
  // The rest of a UNION chain is parsed by recursion, one SelectStmt per member linked through
  // unionNext; the next member may be wrapped in parentheses.
  if (acceptKw(Kw::Union)) {
    s->unionAll = acceptKw(Kw::All);
    bool paren = accept(Tok::LParen);
    s->unionNext = select();
    if (paren) expect(Tok::RParen);
    // An ORDER BY after the last SELECT of a union orders the whole union.
    if (!s->unionNext->orderBy.empty()) s->orderBy = std::move(s->unionNext->orderBy);
    // Repeated at each level, this carries the ORDER BY in "a UNION b UNION c ORDER BY x" from c
    // to b and then to a. An ORDER BY on the later member replaces one the earlier member already
    // had.
    s->unionNext->orderBy.clear();
  }
  return s;
}

// Each item is a lone '*' or an expression with an optional alias. The alias follows AS, or stands
// bare when it is a word that is not a keyword: in "SELECT a total FROM t", total is the alias,
// while FROM ends the list.
void Parser::selectList(SelectStmt* s) {
  do {
    SelectItem item;
    if (is(Tok::Star)) {
      item.expr = std::make_unique<Expr>(ExprKind::Star, cur().pos);
      p_++;
    } else {
      item.expr = expr();
      if (acceptKw(Kw::As)) {
        item.alias = word();
      } else if (is(Tok::Word) && kw() == Kw::None) {
        item.alias = word();
      }
    }
    s->items.push_back(std::move(item));
  } while (accept(Tok::Comma));
}

std::string Parser::tableName(int* pos) {
  // The raw text of the name: letters, digits and the characters of a path, so that a
  // name with a folder in it is seen whole and refused by the binder.
  if (is(Tok::End)) throwSyntax();
  // start is the byte offset of the current token; the scan below runs over text_ from there, not
  // over the tokens.
  size_t start = cur().pos;
  *pos = (int)start;
  size_t i = start;
  auto ok = [](unsigned char c) {
    return c >= 0x80 || isalnum(c) || c == '_' || c == '.' || c == '\\' || c == '/' || c == ':' ||
           c == '~' || c == '-' || c == '$' || c == '!' || c == '#';
  };
  // A quoted name comes straight from its string token, with no raw scan and no upper-casing.
  if (is(Tok::String)) {
    p_++;
    return std::string(t_[p_ - 1].text);
  }
  while (i < text_.size() && ok((unsigned char)text_[i])) i++;
  // For "FROM c:\data\t.dbf x" the scan takes c:\data\t.dbf. The lexer had split that into words,
  // a Dot and Tok::Bad tokens for ':' and each '\'. The loop below skips those tokens, leaving x
  // as the next token. A name that starts with a character outside the set, such as '(', is a
  // syntax error.
  if (i == start) throwSyntax();
  // Skip the tokens that lie inside the raw name.
  while (!is(Tok::End) && (size_t)cur().pos < i) p_++;
  return std::string(text_.substr(start, i - start));
}

// The alias is read the same way as a select-list alias.
TableRef Parser::tableRef() {
  TableRef r;
  r.name = tableName(&r.pos);
  if (acceptKw(Kw::As)) {
    r.alias = word();
  } else if (is(Tok::Word) && kw() == Kw::None) {
    r.alias = word();
  }
  return r;
}

// Commas add tables with no join condition. JOIN, INNER JOIN and LEFT, RIGHT or FULL [OUTER] JOIN
// add a table that requires an ON expression. Any other token ends the list.
void Parser::fromList(SelectStmt* s) {
  s->from.push_back(tableRef());
  for (;;) {
    if (accept(Tok::Comma)) {
      s->from.push_back(tableRef());
      continue;
    }
    JoinKind jk;
    Kw k = kw();
    // LEFT or RIGHT directly followed by '(' does not start a join; it ends the FROM list.
    if (k == Kw::Join)
      jk = JoinKind::Inner;
    else if (k == Kw::Inner)
      jk = JoinKind::Inner;
    else if (k == Kw::Left && peek().kind != Tok::LParen)
      jk = JoinKind::Left;
    else if (k == Kw::Right && peek().kind != Tok::LParen)
      jk = JoinKind::Right;
    else if (k == Kw::Full)
      jk = JoinKind::Full;
    else
      break;
    // A bare JOIN is left for expectKw below. The other kinds first consume their own word and an
    // optional OUTER.
    if (k != Kw::Join) {
      p_++;
      acceptKw(Kw::Outer);
    }
    expectKw(Kw::Join);
    TableRef r = tableRef();
    r.join = jk;
    expectKw(Kw::On);
    r.on = expr();
    s->from.push_back(std::move(r));
  }
}

// Returns whether it found a clause. A second WHERE is a syntax error, while repeated GROUP BY or
// ORDER BY clauses append to the lists already read.
bool Parser::clause(SelectStmt* s) {
  Kw k = kw();
  if (k == Kw::Where) {
    p_++;
    if (s->where) throwSyntax();
    s->where = expr();
  } else if (k == Kw::Group) {
    p_++;
    expectKw(Kw::By);
    do s->groupBy.push_back(expr());
    while (accept(Tok::Comma));
  } else if (k == Kw::Having) {
    p_++;
    s->having = expr();
  } else if (k == Kw::Order) {
    p_++;
    expectKw(Kw::By);
    do {
      OrderItem o;
      o.expr = expr();
      // DESC matches through the DESCENDING entry, so DESC and DESCENDING both work. ASC or
      // ASCENDING is accepted as the default order.
      if (acceptKw(Kw::Desc))
        o.desc = true;
      else
        acceptKw(Kw::Asc);
      s->orderBy.push_back(std::move(o));
    } while (accept(Tok::Comma));
  } else {
    return false;
  }
  return true;
}

// Every full expression, including each parenthesised one, counts one level of depth.
ExprPtr Parser::expr() {
  Depth d(this);
  return orExpr();
}

// Accepts both the .OR. token and the word OR, and builds left-associated trees: a OR b OR c
// becomes (a OR b) OR c.
ExprPtr Parser::orExpr() {
  ExprPtr e = andExpr();
  while (is(Tok::Or) || isKw(Kw::Or)) {
    int pos = cur().pos;
    p_++;
    e = binary("OR", std::move(e), andExpr(), pos);
  }
  return e;
}

// Works like orExpr one level tighter, with .AND. or AND.
ExprPtr Parser::andExpr() {
  ExprPtr e = notExpr();
  while (is(Tok::And) || isKw(Kw::And)) {
    int pos = cur().pos;
    p_++;
    e = binary("AND", std::move(e), notExpr(), pos);
  }
  return e;
}

// NOT, '!' and .NOT. bind looser than a comparison, so NOT a = b negates a = b.
ExprPtr Parser::notExpr() {
  if (is(Tok::Not) || isKw(Kw::Not)) {
    Depth d(this);
    auto e = std::make_unique<Expr>(ExprKind::Unary, cur().pos);
    p_++;
    e->text = "NOT";
    e->args.push_back(notExpr());
    return e;
  }
  return relExpr();
}

// Relational operators chain left to right, so a = b = c is (a = b) = c. After them, an optional
// NOT may introduce LIKE, BETWEEN or IN; IS takes its own NOT after the keyword.
ExprPtr Parser::relExpr() {
  ExprPtr e = addExpr();
  for (;;) {
    // pos is the offset of the operator, or of the NOT before it, and becomes the node's position.
    int pos = cur().pos;
    const char* op = nullptr;
    switch (cur().kind) {
      case Tok::Eq:
        op = "=";
        break;
      case Tok::EqEq:
        op = "==";
        break;
      case Tok::Ne:
        op = "<>";
        break;
      case Tok::Lt:
        op = "<";
        break;
      case Tok::Gt:
        op = ">";
        break;
      case Tok::Le:
        op = "<=";
        break;
      case Tok::Ge:
        op = ">=";
        break;
      case Tok::Dollar:
        op = "$";
        break;
      default:
        break;
    }
    if (op) {
      p_++;
      e = binary(op, std::move(e), addExpr(), pos);
      continue;
    }
    bool neg = false;
    // The position before a possible NOT is saved. A NOT that is not followed by LIKE, BETWEEN or
    // IN is handed back, and the relational expression ends before it.
    size_t save = p_;
    if (isKw(Kw::Not) || is(Tok::Not)) {
      p_++;
      neg = true;
    }
    Kw k = kw();
    if (k == Kw::Like) {
      p_++;
      auto l = std::make_unique<Expr>(ExprKind::Like, pos);
      l->negated = neg;
      l->args.push_back(std::move(e));
      l->args.push_back(addExpr());
      e = std::move(l);
    } else if (k == Kw::Between) {
      p_++;
      auto b = std::make_unique<Expr>(ExprKind::Between, pos);
      b->negated = neg;
      b->args.push_back(std::move(e));
      // Both bounds are parsed at the additive level, so the AND between them is not read as a
      // logical AND: x BETWEEN 1 AND 5 AND y is (x BETWEEN 1 AND 5) AND y.
      b->args.push_back(addExpr());
      expectKw(Kw::And);
      b->args.push_back(addExpr());
      e = std::move(b);
    } else if (k == Kw::In) {
      p_++;
      expect(Tok::LParen);
      // IN followed by SELECT is a subquery; anything else is a list of one or more full
      // expressions.
      if (isKw(Kw::Select)) {
        auto in = std::make_unique<Expr>(ExprKind::InSelect, pos);
        in->negated = neg;
        in->args.push_back(std::move(e));
        in->select = select();
        expect(Tok::RParen);
        e = std::move(in);
      } else {
        auto in = std::make_unique<Expr>(ExprKind::In, pos);
        in->negated = neg;
        in->args.push_back(std::move(e));
        do in->args.push_back(expr());
        while (accept(Tok::Comma));
        expect(Tok::RParen);
        e = std::move(in);
      }
    } else if (k == Kw::Is && !neg) {
      // Only IS [NOT] NULL is accepted. A NOT before IS, as in a NOT IS NULL, is handed back
      // through the restore below.
      p_++;
      auto n = std::make_unique<Expr>(ExprKind::IsNull, pos);
      if (acceptKw(Kw::Not)) n->negated = true;
      expectKw(Kw::Null);
      n->args.push_back(std::move(e));
      e = std::move(n);
    } else {
      p_ = save;
      return e;
    }
  }
}

// Plus and minus associate to the left: a - b - c is (a - b) - c.
ExprPtr Parser::addExpr() {
  ExprPtr e = mulExpr();
  while (is(Tok::Plus) || is(Tok::Minus)) {
    int pos = cur().pos;
    const char* op = is(Tok::Plus) ? "+" : "-";
    p_++;
    e = binary(op, std::move(e), mulExpr(), pos);
  }
  return e;
}

ExprPtr Parser::mulExpr() {
  ExprPtr e = powExpr();
  while (is(Tok::Star) || is(Tok::Slash) || is(Tok::Percent)) {
    int pos = cur().pos;
    const char* op = is(Tok::Star) ? "*" : (is(Tok::Slash) ? "/" : "%");
    p_++;
    e = binary(op, std::move(e), powExpr(), pos);
  }
  return e;
}

// '^' and '**' give the same token and associate to the left, so 2^3^2 is (2^3)^2. Signs bind
// tighter than the power, so -2^2 is (-2)^2.
ExprPtr Parser::powExpr() {
  ExprPtr e = unaryExpr();
  while (is(Tok::Caret)) {
    int pos = cur().pos;
    p_++;
    e = binary("^", std::move(e), unaryExpr(), pos);
  }
  return e;
}

// Signs nest through recursion, so "- -3" is -(-3).
ExprPtr Parser::unaryExpr() {
  if (is(Tok::Minus) || is(Tok::Plus)) {
    Depth d(this);
    auto e = std::make_unique<Expr>(ExprKind::Unary, cur().pos);
    e->text.assign(1, is(Tok::Minus) ? '-' : '+');
    p_++;
    e->args.push_back(unaryExpr());
    return e;
  }
  return primary();
}

// Literal text is copied into the node unconverted.
ExprPtr Parser::primary() {
  const Token& t = cur();
  int pos = t.pos;
  switch (t.kind) {
    case Tok::Number: {
      auto e = std::make_unique<Expr>(ExprKind::Number, pos);
      e->text = std::string(t.text);
      p_++;
      return e;
    }
    case Tok::String: {
      auto e = std::make_unique<Expr>(ExprKind::String, pos);
      e->text = std::string(t.text);
      p_++;
      return e;
    }
    case Tok::DateLit: {
      auto e = std::make_unique<Expr>(ExprKind::Date, pos);
      e->text = std::string(t.text);
      p_++;
      return e;
    }
    case Tok::True:
    case Tok::False: {
      auto e = std::make_unique<Expr>(ExprKind::Bool, pos);
      e->boolValue = t.kind == Tok::True;
      p_++;
      return e;
    }
    // A '(' followed by SELECT starts a scalar subquery. Any other parenthesised expression
    // returns its inner node, with no node for the parentheses.
    case Tok::LParen: {
      p_++;
      if (isKw(Kw::Select)) {
        auto e = std::make_unique<Expr>(ExprKind::Subquery, pos);
        e->select = select();
        expect(Tok::RParen);
        return e;
      }
      ExprPtr e = expr();
      expect(Tok::RParen);
      return e;
    }
    case Tok::Word:
      break;
    default:
      throwSyntax();
  }
  // This is checked before keywords, so a word followed by '(' is always EXISTS or a call, as in
  // LEFT(name, 3).
  if (peek().kind == Tok::LParen) {
    if (isKw(Kw::Exists)) {
      // Skips EXISTS and '('; a subquery must follow.
      p_ += 2;
      auto e = std::make_unique<Expr>(ExprKind::Exists, pos);
      if (!isKw(Kw::Select)) throwSyntax();
      e->select = select();
      expect(Tok::RParen);
      return e;
    }
    return funcCall();
  }
  Kw k = kw();
  if (k == Kw::Null) {
    p_++;
    return std::make_unique<Expr>(ExprKind::Null, pos);
  }
  // Reserved words never stand for a column.
  switch (k) {
    // Abbreviations count here too, so a column named SELE or ORDE is refused, while words such as
    // TOP, DESC or TABLE may name columns.
    case Kw::Select:
    case Kw::From:
    case Kw::Where:
    case Kw::Group:
    case Kw::Having:
    case Kw::Order:
    case Kw::Union:
    case Kw::And:
    case Kw::Or:
    case Kw::Not:
    case Kw::In:
    case Kw::Like:
    case Kw::Between:
    case Kw::Is:
    case Kw::On:
    case Kw::Join:
    case Kw::As:
      throwSyntax();
    default:
      break;
  }
  std::string name = word();
  // name.column and name.* keep the upper-cased qualifier in table; a dot must be followed by '*'
  // or a word.
  if (is(Tok::Dot)) {
    p_++;
    if (accept(Tok::Star)) {
      auto e = std::make_unique<Expr>(ExprKind::Star, pos);
      e->table = name;
      return e;
    }
    auto e = std::make_unique<Expr>(ExprKind::Column, pos);
    e->table = name;
    e->text = word();
    return e;
  }
  auto e = std::make_unique<Expr>(ExprKind::Column, pos);
  e->text = name;
  return e;
}

// Entered with the name at cur() and '(' after it, as checked in primary. COUNT(*) gets a Star
// argument; a '*' not directly followed by ')' goes to expr, whose primary rejects it.
ExprPtr Parser::funcCall() {
  Depth d(this);
  auto e = std::make_unique<Expr>(ExprKind::Func, cur().pos);
  e->text = upperAscii(cur().text);
  p_ += 2;  // name and '('
  if (accept(Tok::RParen)) return e;
  // DISTINCT is accepted before the arguments of any function.
  if (acceptKw(Kw::Distinct)) e->distinct = true;
  if (is(Tok::Star) && peek().kind == Tok::RParen) {
    e->args.push_back(std::make_unique<Expr>(ExprKind::Star, cur().pos));
    p_++;
  } else {
    do e->args.push_back(expr());
    while (accept(Tok::Comma));
  }
  expect(Tok::RParen);
  return e;
}

// A single row: INSERT INTO name [(columns)] VALUES (expressions). Column names are upper-cased,
// and the numbers of columns and values are not compared here.
void Parser::insert(Statement* s) {
  s->kind = StmtKind::Insert;
  expectKw(Kw::Into);
  s->table = tableName(&s->tablePos);
  if (accept(Tok::LParen)) {
    do s->columns.push_back(word());
    while (accept(Tok::Comma));
    expect(Tok::RParen);
  }
  expectKw(Kw::Values);
  expect(Tok::LParen);
  do s->values.push_back(expr());
  while (accept(Tok::Comma));
  expect(Tok::RParen);
}

// SET takes col = expr pairs. A qualifier, as in t.col, is read and dropped, and only '=' is
// accepted, not '=='.
void Parser::update(Statement* s) {
  s->kind = StmtKind::Update;
  s->table = tableName(&s->tablePos);
  expectKw(Kw::Set);
  do {
    std::string col = word();
    if (is(Tok::Dot)) {
      p_++;
      col = word();
    }
    s->columns.push_back(col);
    expect(Tok::Eq);
    s->values.push_back(expr());
  } while (accept(Tok::Comma));
  if (acceptKw(Kw::Where)) s->where = expr();
}

// Each column is a name, a type given by its long name or a single letter, an optional (width[,
// decimals]), and NULL or NOT NULL. "price N(10,2)" and "price NUMERIC(10,2)" both give type N,
// width 10 and decimals 2. A long name outside the list, such as TEXT, is a syntax error.
void Parser::create(Statement* s) {
  s->kind = StmtKind::Create;
  expectKw(Kw::Table);
  s->table = tableName(&s->tablePos);
  expect(Tok::LParen);
  do {
    ColumnDef d;
    d.name = word();
    std::string type = word();
    // A single letter is kept as given, upper-cased by word(), so any letter passes here.
    d.type = type[0];
    if (type == "CHAR" || type == "CHARACTER" || type == "VARCHAR")
      d.type = 'C';
    else if (type == "NUMERIC" || type == "DECIMAL")
      d.type = 'N';
    else if (type == "FLOAT")
      d.type = 'F';
    else if (type == "DATE")
      d.type = 'D';
    else if (type == "DATETIME")
      d.type = 'T';
    else if (type == "LOGICAL")
      d.type = 'L';
    else if (type == "INTEGER" || type == "INT")
      d.type = 'I';
    else if (type == "DOUBLE")
      d.type = 'B';
    else if (type == "CURRENCY")
      d.type = 'Y';
    else if (type == "MEMO")
      d.type = 'M';
    else if (type.size() != 1)
      throwSyntax();
    if (accept(Tok::LParen)) {
      if (!is(Tok::Number)) throwSyntax();
      d.width = std::stoi(std::string(cur().text));
      p_++;
      if (accept(Tok::Comma)) {
        if (!is(Tok::Number)) throwSyntax();
        d.decimals = std::stoi(std::string(cur().text));
        p_++;
      }
      expect(Tok::RParen);
    }
    // NOT must be followed by NULL and leaves nullable at its default; NULL alone sets nullable.
    if (acceptKw(Kw::Not)) {
      expectKw(Kw::Null);
    } else if (acceptKw(Kw::Null)) {
      d.nullable = true;
    }
    s->defs.push_back(d);
  } while (accept(Tok::Comma));
  expect(Tok::RParen);
}

}  // namespace

// Every parse error leaves through this throw, carrying the SQLSTATE, native code and message to
// whoever called parseStatement.
void throwError(const char* state, int native, const std::string& text) {
  SqlError e;
  e.state = state;
  e.native = native;
  e.text = text;
  throw e;
}
void throwSyntax() { throwError("42000", kErrSyntax, "Syntax error."); }
void throwMismatch() { throwError("22018", kErrMismatch, "Data type mismatch."); }

// Rejects an over-long statement before tokenizing, and turns a lexer failure (an unterminated
// string or date literal) into a plain syntax error without its position. out may be partly filled
// when an exception leaves.
void parseStatement(std::string_view text, Statement* out) {
  if (text.size() > kMaxStatementBytes) throwError("42000", kErrTooComplex, "Statement too long.");
  std::vector<Token> toks;
  int errPos = 0;
  if (tokenize(text, &toks, &errPos) != 0) throwSyntax();
  Parser p(text, toks);
  p.statement(out);
}

}  // namespace sql
