// DbRunAhead: a known series of queries run ahead of their caller. An operation that runs
// queries one after another with work of its own between them (writing each result as a
// table, pausing, writing rows elsewhere) hands the whole series over first; a thread of this
// unit runs the queries in their order (on `threads` threads, each query on one), each on a
// statement handle of its own over the shared connection, so that the caller finds each result
// ready when it comes to it.
//
// Only for queries whose results cannot depend on the caller's work between them: the caller
// must not write to any table the series reads. The results are then the ones the caller would
// have got running each query at its turn.
//
// Ownership: the object owns its threads and its statement handles; the shared connection of
// DbConnection must stay open until the object is destroyed (which waits for the queries still
// running, then frees the handles). At most `lookahead` results wait unconsumed, which bounds
// the memory held.
//
// Threads: the owner (the database worker holding the request) calls every member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RequestRecord;

class DbRunAhead {
 public:
  // Starts running `queries` (copied; an empty text holds a place and is not run). When the
  // connection cannot give a statement handle for each, nothing runs ahead and every export runs
  // its query itself.
  DbRunAhead(const std::vector<std::string>& queries, int lookahead, int threads);
  ~DbRunAhead();
  DbRunAhead(const DbRunAhead&) = delete;
  DbRunAhead& operator=(const DbRunAhead&) = delete;

  // Exports the result of query `index` as dbExportToDbf does, with the same results and
  // outcomes; `text` of the record must hold that query. Each index is exported once, in
  // increasing order (skipping is allowed).
  int16_t exportToDbf(int index, RequestRecord* record);

  // Whether the queries run ahead (false: handles could not be had; tests).
  bool runningAhead() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
