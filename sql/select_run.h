// One run of a bound select: the scan and join loop (executor.cpp) and the hash grouping
// (grouping.cpp) share this state. Internal to the engine.
//
// Ownership: a SelectRun borrows the bound select and the result it fills; it lives for one
// runSelect call on one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sql/executor.h"
#include "sql/key_table.h"
#include "sql/raw_filter.h"

namespace sql {

struct StrHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
struct StrEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Highest source index an expression reads (-1 for none); outer refs, aggregates and
// subqueries make it unusable for hashing (*pure = false).
// The running value of one aggregate of one group, kept small: a select may hold hundreds of
// thousands of groups. MIN/MAX and DISTINCT keep the rest in an AggExtra of their own.
struct AggState {
  __int128 sum = 0;
  int64_t count = 0;
  double dsum = 0;
  int scale = 0;
  uint32_t extra = 0;  // 1 + the index of the state's AggExtra; 0 for none
  bool dbl = false;
  bool has = false;
};
struct AggExtra {
  Value best;
  std::string bestBytes;
  std::unique_ptr<std::unordered_set<std::string>> seen;
};

class SelectRun {
 public:
  SelectRun(BoundSelect& s, Ctx* outer, ResultSet* out) : s_(s), out_(out) {
    ctx_.sel = &s;
    ctx_.outer = outer;
    ctx_.arena = &scratch_;
    ctx_.rec.assign(s.sources.size(), nullptr);
  }
  void run();

 private:
  void prepare();
  void loadSource(size_t k);
  void buildHash(size_t k);
  bool planIndex();
  void level(size_t k);
  void levelRows(size_t k, const char* rows, size_t count, uint32_t recLen);
  void levelRowsAhead(const char* rows, size_t count, uint32_t recLen);
  void prefetchGroup(std::string_view key, uint64_t hash);
  void planLookAhead();
  bool passes(size_t k);
  bool passes(size_t k, size_t from);
  void emit();
  void prepareGroups();
  void group();
  bool scannableInHalves();
  bool splitScan();
  bool splitRows();
  void scanBothHalves(SelectRun* other);
  void mergeGroupsFrom(const SelectRun& other);
  void mergeState(AggState& st, const AggState& o, const SelectRun& other, const AggSpec& a);
  AggExtra& extraOf(AggState& st);
  uint32_t newGroup();
  void planLastRows();
  void accumulate(uint32_t g);
  void finishGroups();
  std::vector<uint32_t> groupOrder(std::vector<uint32_t> ids) const;
  void loadGroup(uint32_t gi, Value* aggVals);
  void prefetchGroupAt(uint32_t gi) const;
  void appendRow(const Value* vals);
  Value stored(const Value& v, const ColType& t);

  BoundSelect& s_;
  uint32_t scanBegin_ = 0, scanEnd_ = UINT32_MAX;  // records of the first source to scan
  ResultSet* out_;
  Ctx ctx_;
  Arena scratch_;
  std::vector<std::vector<const BExpr*>> conjAt_;  // per level
  std::vector<std::vector<std::unique_ptr<RawFilter>>> filtersAt_;
  // A scan of the first source prefetches, a few records ahead, the set slots these filters
  // will look up and (groupAhead_) the group slot of the record's key.
  size_t pureLead_ = 0;  // filtersAt_[0][0 .. pureLead_) are pure (RawFilter::pure)
  std::vector<const RawFilter*> lookAheadFilters_;
  bool groupAhead_ = false;
  // The first source read through an equality index: its candidate records, ascending.
  bool indexed_ = false;
  std::vector<uint32_t> candidates_;
  std::vector<std::vector<char>> data_;  // live records of sources 1..n-1
  std::vector<uint32_t> counts_;
  struct HashIndex {
    const BExpr* build = nullptr;  // reads source k only
    const BExpr* probe = nullptr;  // reads earlier sources
    // Key -> number; the rows of key number i are rows[start[i] .. start[i + 1]), ascending.
    KeyTable keys;
    std::vector<uint32_t> start, rows;
  };
  std::vector<HashIndex> hash_;
  std::vector<std::vector<char>> matched_;  // RIGHT/FULL: rows of source k that matched
  // Grouping.
  KeyTable groupIndex_;
  // Groups in flat arrays, group g at [g * width]: key values, aggregate states, and the
  // group's last record of every source (a flag byte, then the record).
  uint32_t groupCount_ = 0;
  std::vector<Value> keys_;
  std::vector<AggState> states_;
  std::vector<AggExtra> extras_;
  std::vector<char> lastRows_;
  size_t rowBytes_ = 0;
  bool needLastRow_ = false;
  // The byte ranges of each source's records that the output reads: a group keeps only
  // these of its last record, and they are put back into a blank record at the end.
  std::vector<std::vector<std::pair<int, int>>> keepRanges_;
  // SUM/AVG of a plain numeric field: parsed from the record bytes (-1: evaluate the argument).
  struct RawNumber {
    int table = -1, offset = 0, width = 0, decimals = 0;
  };
  std::vector<RawNumber> rawSums_;
  // Group keys that are plain character fields: keyed straight from the record bytes.
  struct RawText {
    int table = -1, offset = 0, width = 0;
  };
  std::vector<RawText> rawKeys_;
  bool allRawKeys_ = false;  // one source, and every group key a plain character field of it
  std::vector<char> rawKeyBuf_;
  std::string_view rawGroupKey(const char* rec);
  // The hash of the key of the record group() is about to see, when a look-ahead made it.
  uint64_t groupHash_ = 0;
  std::string_view groupKey_;
  bool groupHashKnown_ = false;
  std::vector<char> aheadKeys_;  // the keys of the records in levelRowsAhead's window
  std::vector<std::vector<char>> rebuilt_;
  Arena keyArena_;
  std::string key_;
  std::string probeKey_;
  std::vector<Value> rowVals_;
};

}  // namespace sql
