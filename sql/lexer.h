// The lexer: turns a statement's bytes into tokens. A 256-entry character-class table drives
// it; keywords and function names come from one table each, and either may be cut to any
// prefix of four or more letters (ORDE BY, SUBST(). Whether a word is a keyword, a function
// or a name is decided by the parser from its place; the lexer only classifies.
//
// Thread safety: pure functions over caller-owned text; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sql {

enum class Tok {
  End,
  Word,
  Number,
  String,
  DateLit,
  True,
  False,
  And,
  Or,
  Not,
  LParen,
  RParen,
  Comma,
  Dot,
  Star,
  Plus,
  Minus,
  Slash,
  Percent,
  Caret,
  Eq,
  EqEq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Dollar,
  Bad
};

struct Token {
  Tok kind = Tok::End;
  int pos = 0;            // byte offset in the statement
  std::string_view text;  // the word, number, string body or date literal body
};

enum class Kw {
  None,
  Select,
  Distinct,
  Top,
  From,
  Where,
  Group,
  By,
  Having,
  Order,
  Asc,
  Desc,
  Union,
  All,
  As,
  Join,
  Inner,
  Left,
  Right,
  Full,
  Outer,
  On,
  And,
  Or,
  Not,
  In,
  Like,
  Between,
  Is,
  Null,
  Exists,
  Insert,
  Into,
  Values,
  Update,
  Set,
  Delete,
  Create,
  Table,
  Drop,
  Percent
};

// Splits text into tokens (always ends with Tok::End). Returns 0, or -1 with *errorPos set for
// an unterminated string or date literal.
int tokenize(std::string_view text, std::vector<Token>* out, int* errorPos);

// The keyword a word stands for (full word, or a prefix of 4+ letters), Kw::None otherwise.
Kw keywordOf(std::string_view word);

// True when word names `full` by the abbreviation rule (case-insensitive).
bool wordMatches(std::string_view word, std::string_view full);

std::string upperAscii(std::string_view s);

}  // namespace sql
