// DbRunAhead: worker threads take the queries of the series in order, each on a statement
// handle of its own; the caller takes each result when its turn comes and exports it like any
// query.
#include "data/db_run_ahead.h"

#include <sql.h>
#include <sqlext.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "service/request_record.h"

struct DbRunAhead::State {
  std::vector<std::string> queries;
  std::vector<SQLHSTMT> handles;
  std::vector<SQLRETURN> results;
  std::vector<char> done;  // query i has run
  int lookahead = 1;
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;      // the next query a worker takes
  int consumed = 0;  // results below this index are taken or skipped
  bool stop = false;
  std::vector<std::thread> threads;  // none: every query runs at its turn

  void work() {
    int count = static_cast<int>(queries.size());
    for (;;) {
      int i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || next < consumed + lookahead; });
        if (stop || next >= count) return;
        i = next++;
      }
      // An empty place in the series is a query the caller will not ask for.
      SQLRETURN rc = queries[i].empty()
                         ? SQL_ERROR
                         : SQLExecDirect(handles[i], (SQLCHAR*)queries[i].c_str(), SQL_NTS);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = rc;
      done[i] = 1;
      changed.notify_all();
    }
  }

  void freeHandles() {
    for (SQLHSTMT h : handles) SQLFreeHandle(SQL_HANDLE_STMT, h);
    handles.clear();
  }
};

DbRunAhead::DbRunAhead(const std::vector<std::string>& queries, int lookahead, int threads)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.queries = queries;
  s.results.assign(queries.size(), SQL_ERROR);
  s.done.assign(queries.size(), 0);
  s.lookahead = lookahead < 1 ? 1 : lookahead;
  for (size_t i = 0; i < queries.size(); ++i) {
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (dbConnectionHandle == SQL_NULL_HDBC ||
        SQLAllocHandle(SQL_HANDLE_STMT, dbConnectionHandle, &h) != SQL_SUCCESS) {
      s.freeHandles();
      return;
    }
    s.handles.push_back(h);
  }
  try {
    for (int i = 0; i < (threads < 1 ? 1 : threads); ++i)
      s.threads.emplace_back([&s] { s.work(); });
  } catch (const std::system_error&) {
    // The threads that started do the work; with none, the queries run at their turn.
  }
  if (s.threads.empty()) s.freeHandles();
}

DbRunAhead::~DbRunAhead() {
  State& s = *state_;
  if (s.threads.empty()) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
    s.changed.notify_all();
  }
  for (std::thread& t : s.threads) t.join();
  s.freeHandles();
}

bool DbRunAhead::runningAhead() const { return !state_->threads.empty(); }

int16_t DbRunAhead::exportToDbf(int index, RequestRecord* record) {
  State& s = *state_;
  int count = static_cast<int>(s.queries.size());
  // Anything but the next query of the series, as it was handed over, runs at its turn.
  if (s.threads.empty() || index < s.consumed || index >= count || s.queries[index].empty() ||
      strncmp(record->text, s.queries[index].c_str(), sizeof record->text) != 0) {
    return dbExportToDbf(record);
  }
  SQLRETURN rc;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    int skippedFrom = s.consumed;
    s.consumed = index;  // skipped results are given up: the workers may go further
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.done[index] != 0; });
    rc = s.results[index];
    // Results skipped over hold memory until the object goes; let those that are in go now.
    for (int i = skippedFrom; i < index; ++i) {
      if (s.done[i]) SQLFreeStmt(s.handles[i], SQL_CLOSE);
    }
  }
  int16_t outcome = dbExportExecuted(record, s.handles[index], rc);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.consumed = index + 1;
  s.changed.notify_all();
  return outcome;
}
