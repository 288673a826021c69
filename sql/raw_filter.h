// Filters evaluated on the raw record bytes: a WHERE conjunct whose leaves compare a character
// field (or LEFT/SUBSTR of one, or DTOS of a date field) with a constant, test $ against a
// constant, EMPTY() of a character or date field, compare a numeric field with a constant or
// look a character field up in the rows of an IN (subquery) is
// compiled into a RawFilter, which reads the record directly instead of building Values.
// Anything else stays a generic leaf evaluated through eval(). NULL logic is kept (three
// values: true, false, unknown).
//
// Ownership: a RawFilter points into the bound expression it came from, which must outlive
// it. One thread at a time: an AND or OR of pure operands keeps counts of its own as it
// tests, to order them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sql/bound.h"
#include "sql/executor.h"

namespace sql {

class RawFilter {
 public:
  // Compiles e (a condition over the select's sources).
  static std::unique_ptr<RawFilter> compile(const BExpr& e);
  // 1 true, 0 false, -1 unknown (NULL).
  int test(Ctx& c) const;
  // Whether test() only reads record bytes and constants: it cannot fail, change anything or
  // depend on when it runs (no expression evaluated in general, no subquery).
  bool pure() const;
  // Whether the filter looks keys of source `table` up in the set of an IN (subquery).
  bool looksUp(int table) const;
  // Starts loading what test() will look up for `rec`, a record of source `table` that a
  // later test() may see: a hint for a scan that runs a few records ahead (sets not yet
  // made are left alone).
  void prefetch(const char* rec, int table) const;
  // For a filter that is one IN-set lookup of a record of source `table`: its settled set
  // when that is large enough for prefetching to pay (else null), and the hash of the key a
  // record looks up.
  const KeyTable* largeSet(int table) const;
  uint64_t setHash(const char* rec) const;

 private:
  enum FilterKind {
    kGeneric,
    kAnd,
    kOr,
    kNot,
    kText,
    kSourceIn,
    kConstIn,
    kEmpty,
    kEmptyDate,
    kNumber,
    kInSet,  // a character field [NOT] IN (subquery)
  };
  FilterKind kind_ = kGeneric;
  CmpOp op_ = CmpOp::Eq;
  int table_ = 0, offset_ = 0, width_ = 0;
  bool dateBytes_ = false;  // DTOS of a date field: raw bytes must be digits or blanks
  std::string constant_;
  int64_t number_ = 0;  // kNumber: the constant at the field's decimals
  int decimals_ = 0;
  const BExpr* expr_ = nullptr;
  std::vector<std::unique_ptr<RawFilter>> kids_;

  int generic(Ctx& c) const;
  int chain(Ctx& c) const;
  int inSet(Ctx& c, const char* p) const;
  int cost() const;
  void planOrder();
  void reorder() const;

  // kAnd, kOr: the order the operands are tested in, and what the records so far tell of
  // each (tests, and how many the operand settled); kept only when reorder_.
  bool reorder_ = false;
  mutable std::vector<uint8_t> order_;
  mutable std::vector<uint32_t> settled_, tried_;
  mutable uint64_t tests_ = 0;
};

}  // namespace sql
