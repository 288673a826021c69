// The parser: recursive descent over the lexer's tokens into the parsed nodes of ast.h.
// Nesting is bounded (kMaxDepth) so that a hostile statement ends in a syntax error, never a
// stack overflow; statements are bounded to kMaxStatementBytes.
//
// Thread safety: pure function; any thread. Throws SqlError (caught by the engine).
#pragma once

#include <string_view>

#include "sql/ast.h"

namespace sql {

const int kMaxDepth = 150;
const int kMaxChain = 400;  // operators in one chain (a+b+c...)
const size_t kMaxStatementBytes = 1 << 20;

void parseStatement(std::string_view text, Statement* out);

}  // namespace sql
