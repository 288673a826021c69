// The lexer: character classes, keyword table, abbreviation rule.
#include "sql/lexer.h"

#include <cstring>

namespace sql {

namespace {

// Character classes, one per byte in kClass. tokenize sends both kOther and kPunct bytes to its
// operator switch, where any byte without a case becomes Tok::Bad; only '{' is checked before that
// switch.
enum Cls : unsigned char { kOther, kSpace, kLetter, kDigit, kQuote, kPunct };

struct ClassTable {
  unsigned char c[256];
  // Built once at static initialisation. Every byte starts as kOther and the loop overwrites the
  // bytes that have a class.
  ClassTable() {
    memset(c, kOther, sizeof c);
    for (int i = 0; i < 256; i++) {
      // Bytes 0x80 and above count as letters, so multibyte text is read as part of a word. The i
      // != 0 test is needed because strchr also matches the string's own terminator.
      if (i == ' ' || i == '\t' || i == '\r' || i == '\n' || i == '\f' || i == '\v')
        c[i] = kSpace;
      else if ((i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z') || i == '_' || i >= 0x80)
        c[i] = kLetter;
      else if (i >= '0' && i <= '9')
        c[i] = kDigit;
      else if (i == '\'' || i == '"' || i == '[')
        c[i] = kQuote;
      else if (strchr("(),.*+-/%^=<>!#$", i) && i != 0)
        c[i] = kPunct;
    }
  }
};
// Filled before main runs and const afterwards, so tokenize only ever reads it.
const ClassTable kClass;

struct KwEntry {
  const char* word;
  Kw kw;
};
// keywordOf searches this table in order and returns the first entry the input matches. DESC has
// no entry of its own; it is reached as the four-letter abbreviation of DESCENDING. ASC matches
// its own entry whole, and ASCE and longer match ASCENDING; both give Kw::Asc.
const KwEntry kKeywords[] = {
    {"SELECT", Kw::Select},   {"DISTINCT", Kw::Distinct},
    {"TOP", Kw::Top},         {"FROM", Kw::From},
    {"WHERE", Kw::Where},     {"GROUP", Kw::Group},
    {"BY", Kw::By},           {"HAVING", Kw::Having},
    {"ORDER", Kw::Order},     {"ASC", Kw::Asc},
    {"DESCENDING", Kw::Desc}, {"UNION", Kw::Union},
    {"ALL", Kw::All},         {"AS", Kw::As},
    {"JOIN", Kw::Join},       {"INNER", Kw::Inner},
    {"LEFT", Kw::Left},       {"RIGHT", Kw::Right},
    {"FULL", Kw::Full},       {"OUTER", Kw::Outer},
    {"ON", Kw::On},           {"AND", Kw::And},
    {"OR", Kw::Or},           {"NOT", Kw::Not},
    {"IN", Kw::In},           {"LIKE", Kw::Like},
    {"BETWEEN", Kw::Between}, {"IS", Kw::Is},
    {"NULL", Kw::Null},       {"EXISTS", Kw::Exists},
    {"INSERT", Kw::Insert},   {"INTO", Kw::Into},
    {"VALUES", Kw::Values},   {"UPDATE", Kw::Update},
    {"SET", Kw::Set},         {"DELETE", Kw::Delete},
    {"CREATE", Kw::Create},   {"TABLE", Kw::Table},
    {"DROP", Kw::Drop},       {"ASCENDING", Kw::Asc},
    {"PERCENT", Kw::Percent},
};

// Recognises a dotted word such as .AND. or .T. whose first dot is at index i. The letters after
// the dot must equal word (upper case) without regard to case, and another '.' must follow them.
// On success *end is the index just past the closing dot: for .OR. at i = 0 that is 4.
bool isDotWord(std::string_view text, size_t i, const char* word, size_t* end) {
  size_t n = strlen(word);
  // The closing dot must lie inside the text. For ".T" at the very end the test fails, and the '.'
  // becomes a plain Tok::Dot.
  if (i + 1 + n >= text.size()) return false;
  for (size_t k = 0; k < n; k++) {
    char c = text[i + 1 + k];
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c != word[k]) return false;
  }
  if (text[i + 1 + n] != '.') return false;
  *end = i + n + 2;
  return true;
}

}  // namespace

// Upper-cases ASCII letters only. A byte in 0x81..0xFE that has a byte after it is taken as a lead
// byte, and that following byte is skipped, because it may fall in 'a'..'z' and must stay
// unchanged. So 0x81 'a' is kept as is, while a lone 'a' becomes 'A'.
std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (size_t i = 0; i < r.size(); i++) {
    unsigned char c = (unsigned char)r[i];
    if (c >= 0x81 && c <= 0xFE && i + 1 < r.size()) {
      i++;
      continue;
    }
    if (c >= 'a' && c <= 'z') r[i] = (char)(c - 32);
  }
  return r;
}

// Case-insensitive abbreviation test; full must already be upper case. word must equal full, or be
// a prefix of it at least four bytes long. "ord" against ORDER fails at three bytes, "orde"
// matches, "ORDERS" fails as longer than ORDER, and "AS" matches AS only as the whole word.
bool wordMatches(std::string_view word, std::string_view full) {
  if (word.size() > full.size()) return false;
  if (word.size() < full.size() && word.size() < 4) return false;
  for (size_t i = 0; i < word.size(); i++) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c -= 32;
    if (c != full[i]) return false;
  }
  return true;
}

// A linear scan, so when a word abbreviates more than one entry the earlier entry wins.
Kw keywordOf(std::string_view word) {
  for (const KwEntry& e : kKeywords)
    if (wordMatches(word, e.word)) return e.kw;
  return Kw::None;
}

// Token texts are views into text, so the tokens stay valid only while the caller's buffer lives.
// On an unterminated literal the function returns -1, with out holding the tokens read so far and
// no End token.
int tokenize(std::string_view text, std::vector<Token>* out, int* errorPos) {
  out->clear();
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char c = (unsigned char)text[i];
    int cls = kClass.c[c];
    Token t;
    t.pos = (int)i;
    if (cls == kSpace) {
      i++;
      continue;
    }
    // A NUL byte ends the statement early, but the End token still records n as its position
    // rather than the NUL's offset.
    if (c == 0) break;
    // Words run over letters and digits, so "t1" is one word, while "1t" is the number 1 followed
    // by the word t.
    if (cls == kLetter) {
      size_t j = i;
      while (j < n && (kClass.c[(unsigned char)text[j]] == kLetter ||
                       kClass.c[(unsigned char)text[j]] == kDigit))
        j++;
      t.kind = Tok::Word;
      t.text = text.substr(i, j - i);
      i = j;
    } else if (cls == kDigit ||
               (c == '.' && i + 1 < n && kClass.c[(unsigned char)text[i + 1]] == kDigit)) {
      // A number is digits with at most one '.', and it may start with that dot. ".5" is one
      // number, and "1.2.3" gives the numbers 1.2 and .3.
      size_t j = i;
      bool dot = false;
      while (j < n && (kClass.c[(unsigned char)text[j]] == kDigit || (text[j] == '.' && !dot))) {
        if (text[j] == '.') {
          // "12.AND." is 12 followed by .AND.
          if (j + 1 < n && kClass.c[(unsigned char)text[j + 1]] == kLetter) break;
          dot = true;
        }
        j++;
      }
      t.kind = Tok::Number;
      t.text = text.substr(i, j - i);
      i = j;
    } else if (cls == kQuote) {
      // '[' closes with ']', and each quote character closes with itself, so [my table] yields the
      // body my table.
      char close = c == '[' ? ']' : (char)c;
      size_t j = i + 1;
      while (j < n && text[j] != close) {
        // A GBK character is a lead byte and a trail byte; a trail byte may be ']'.
        unsigned char b = (unsigned char)text[j],
                      trail = j + 1 < n ? (unsigned char)text[j + 1] : 0;
        j += (b >= 0x81 && b <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
      }
      // Reaching the end of the text without the closing delimiter is an error reported at the
      // opening delimiter's offset.
      if (j >= n) {
        *errorPos = (int)i;
        return -1;
      }
      t.kind = Tok::String;
      t.text = text.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (c == '{') {
      size_t j = i + 1;
      while (j < n && text[j] != '}') j++;
      if (j >= n) {
        *errorPos = (int)i;
        return -1;
      }
      t.kind = Tok::DateLit;
      t.text = text.substr(i + 1, j - i - 1);
      i = j + 1;
    } else if (c == '.') {
      size_t end;
      if (isDotWord(text, i, "AND", &end))
        t.kind = Tok::And;
      else if (isDotWord(text, i, "OR", &end))
        t.kind = Tok::Or;
      else if (isDotWord(text, i, "NOT", &end))
        t.kind = Tok::Not;
      else if (isDotWord(text, i, "T", &end) || isDotWord(text, i, "Y", &end))
        t.kind = Tok::True;
      else if (isDotWord(text, i, "F", &end) || isDotWord(text, i, "N", &end))
        t.kind = Tok::False;
      else {
        // Any other dot stands alone, as in the qualifier of t.col.
        t.kind = Tok::Dot;
        end = i + 1;
      }
      i = end;
    } else {
      // d is the next byte, or 0 at the end of the text, and is used for the two-character
      // operators. len is the number of bytes the token takes.
      char d = i + 1 < n ? text[i + 1] : 0;
      size_t len = 1;
      switch (c) {
        case '(':
          t.kind = Tok::LParen;
          break;
        case ')':
          t.kind = Tok::RParen;
          break;
        case ',':
          t.kind = Tok::Comma;
          break;
        // '**' is read as the power operator and gives the same token as '^'.
        case '*':
          if (d == '*') {
            t.kind = Tok::Caret;
            len = 2;
          } else
            t.kind = Tok::Star;
          break;
        case '+':
          t.kind = Tok::Plus;
          break;
        case '-':
          t.kind = Tok::Minus;
          break;
        case '/':
          t.kind = Tok::Slash;
          break;
        case '%':
          t.kind = Tok::Percent;
          break;
        case '^':
          t.kind = Tok::Caret;
          break;
        case '$':
          t.kind = Tok::Dollar;
          break;
        // '#', '!=' and '<>' all give Tok::Ne, while a lone '!' gives Tok::Not.
        case '#':
          t.kind = Tok::Ne;
          break;
        case '=':
          if (d == '=') {
            t.kind = Tok::EqEq;
            len = 2;
          } else
            t.kind = Tok::Eq;
          break;
        case '!':
          if (d == '=') {
            t.kind = Tok::Ne;
            len = 2;
          } else
            t.kind = Tok::Not;
          break;
        case '<':
          if (d == '>') {
            t.kind = Tok::Ne;
            len = 2;
          } else if (d == '=') {
            t.kind = Tok::Le;
            len = 2;
          } else
            t.kind = Tok::Lt;
          break;
        case '>':
          if (d == '=') {
            t.kind = Tok::Ge;
            len = 2;
          } else
            t.kind = Tok::Gt;
          break;
        // Bytes with no case here, such as ';', '?', ']' or '}', become Tok::Bad tokens and the
        // scan continues.
        default:
          t.kind = Tok::Bad;
          break;
      }
      t.text = text.substr(i, len);
      i += len;
    }
    out->push_back(t);
  }
  // Every successful run ends with exactly one End token. The parser's peek clamps its lookahead
  // to this last token.
  Token end;
  end.kind = Tok::End;
  end.pos = (int)n;
  out->push_back(end);
  return 0;
}

}  // namespace sql
