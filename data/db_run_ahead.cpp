// DbRunAhead: one thread runs the series in order on statement handles of its own; the caller
// takes each result when its turn comes and exports it like any query.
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
  int lookahead = 1;
  std::mutex mutex;
  std::condition_variable changed;
  int done = 0;      // queries 0..done-1 have run
  int consumed = 0;  // results below this index are taken or skipped
  bool stop = false;
  bool running = false;
  std::thread thread;

  void run() {
    for (int i = 0; i < static_cast<int>(queries.size()); ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || i < consumed + lookahead; });
        if (stop) return;
      }
      // An empty place in the series is a query the caller will not ask for.
      SQLRETURN rc = queries[i].empty()
                         ? SQL_ERROR
                         : SQLExecDirect(handles[i], (SQLCHAR*)queries[i].c_str(), SQL_NTS);
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = rc;
      done = i + 1;
      changed.notify_all();
    }
  }

  void freeHandles() {
    for (SQLHSTMT h : handles) SQLFreeHandle(SQL_HANDLE_STMT, h);
    handles.clear();
  }
};

DbRunAhead::DbRunAhead(const std::vector<std::string>& queries, int lookahead)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.queries = queries;
  s.results.assign(queries.size(), SQL_ERROR);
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
    s.thread = std::thread([&s] { s.run(); });
    s.running = true;
  } catch (const std::system_error&) {
    s.freeHandles();  // no thread: the queries run at their turn
  }
}

DbRunAhead::~DbRunAhead() {
  State& s = *state_;
  if (!s.running) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
    s.changed.notify_all();
  }
  s.thread.join();
  s.freeHandles();
}

bool DbRunAhead::runningAhead() const { return state_->running; }

int16_t DbRunAhead::exportToDbf(int index, RequestRecord* record) {
  State& s = *state_;
  int count = static_cast<int>(s.queries.size());
  // Anything but the next query of the series, as it was handed over, runs at its turn.
  if (!s.running || index < s.consumed || index >= count || s.queries[index].empty() ||
      strncmp(record->text, s.queries[index].c_str(), sizeof record->text) != 0) {
    return dbExportToDbf(record);
  }
  SQLRETURN rc;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    int skippedFrom = s.consumed;
    s.consumed = index;  // skipped results are given up: the thread may run further
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.done > index; });
    rc = s.results[index];
    // Results skipped over hold memory until the object goes; let them go now.
    for (int i = skippedFrom; i < index; ++i) SQLFreeStmt(s.handles[i], SQL_CLOSE);
  }
  int16_t outcome = dbExportExecuted(record, s.handles[index], rc);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.consumed = index + 1;
  s.changed.notify_all();
  return outcome;
}
