// The SQL engine on a large hotel (mkhotel --rooms 800 --days 1500, over a million charges),
// side by side with SQLite on the same data and with a hand-written scan of XFKU.DBF:
//   Engine/*   the statement through the ODBC calls over the DBF files, every row fetched;
//   Sqlite/*   the same query in SQLite over the tables imported into memory (no indexes);
//   SqliteImport  loading XFKU and DJKU into SQLite, timed apart;
//   HandScan/FilteredSum  the first query computed by a plain loop over the file in memory,
//              the practical limit for a scan;
//   HandScan/SettlementHaving  the settlement grouping by a plain loop and a hash table of
//              its own, the practical limit for grouping this table;
//   Export100k  dbExportToDbf of about 100,000 rows, with the deliberate pauses (30 ms, and
//              1 ms every 300 rows) measured and subtracted in the bytes_per_second counter.
// Each engine query reports its peak memory (VmHWM, reset through /proc/self/clear_refs
// before it runs), the resident size before it, the peak of its private memory (sampled) and
// the table pages mapped in for reading in place (RssFile); the engine runs before SQLite
// holds data.
//
// The hotel is generated once into <build>/bench-hotel and kept there. Without SQLite's
// development files the SQLite side is left out.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
#define HOTEL_BENCH_SQLITE 1
#endif

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/db_connection.h"
#include "data/db_export.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "service/process_values.h"
#include "service/request_record.h"

namespace {

const std::string kHotel = HOTEL_BUILD_DIR "/bench-hotel";

struct Query {
  const char* name;
  std::string vfp;
  std::string sqlite;
};
std::vector<Query> queries;
#ifdef HOTEL_BENCH_SQLITE
sqlite3* lite = nullptr;
#endif
std::string exportSql;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string findTable(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(kHotel)) {
    std::string file = entry.path().filename().string();
    std::string upper = file;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper == name + ".DBF") return entry.path().string();
  }
  return kHotel + "/" + name + ".DBF";
}

// ---- a small DBF reader: enough for the import and the hand-written scan ----
struct DbfField {
  std::string name;
  char type;
  int offset, width, decimals;
};
struct DbfFile {
  std::string bytes;
  uint32_t count = 0;
  int headerLength = 0, recordLength = 0;
  std::vector<DbfField> fields;
  const char* record(uint32_t i) const {
    return bytes.data() + headerLength + size_t(i) * recordLength;
  }
  const DbfField& field(const char* name) const {
    for (const DbfField& f : fields) {
      if (f.name == name) return f;
    }
    static DbfField none{"", 0, 0, 0, 0};
    return none;
  }
};

DbfFile loadDbf(const std::string& path) {
  DbfFile t;
  t.bytes = readFile(path);
  memcpy(&t.count, t.bytes.data() + 4, 4);
  t.headerLength =
      static_cast<unsigned char>(t.bytes[8]) | (static_cast<unsigned char>(t.bytes[9]) << 8);
  t.recordLength =
      static_cast<unsigned char>(t.bytes[10]) | (static_cast<unsigned char>(t.bytes[11]) << 8);
  for (size_t at = 32; at + 32 <= size_t(t.headerLength) && t.bytes[at] != 0x0D && t.bytes[at] != 0;
       at += 32) {
    const char* d = t.bytes.data() + at;
    DbfField f;
    f.name.assign(d, strnlen(d, 11));
    f.type = d[11];
    memcpy(&f.offset, d + 12, 4);
    f.width = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    t.fields.push_back(f);
  }
  size_t available = (t.bytes.size() - t.headerLength) / t.recordLength;
  if (t.count > available) t.count = static_cast<uint32_t>(available);
  return t;
}

// ---- the engine through the ODBC calls ----
long runEngine(const std::string& sql) {
  SQLRETURN rc = SQLExecDirect(dbStatementHandle, (SQLCHAR*)sql.c_str(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, dbStatementHandle, 1, state, &native, message, sizeof message,
                  &length);
    fprintf(stderr, "engine failed: %s %s\n  %s\n", state, message, sql.c_str());
    return -1;
  }
  SQLSMALLINT columns = 0;
  SQLNumResultCols(dbStatementHandle, &columns);
  long rows = 0;
  char value[256];
  SQLLEN indicator;
  while (SQL_SUCCEEDED(SQLFetch(dbStatementHandle))) {
    ++rows;
    for (SQLUSMALLINT i = 1; i <= columns; ++i) {
      SQLGetData(dbStatementHandle, i, SQL_C_CHAR, value, sizeof value, &indicator);
    }
  }
  SQLCloseCursor(dbStatementHandle);
  return rows;
}

#ifdef HOTEL_BENCH_SQLITE
// ---- SQLite ----
long runSqlite(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(lite, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    fprintf(stderr, "sqlite failed: %s\n  %s\n", sqlite3_errmsg(lite), sql.c_str());
    return -1;
  }
  long rows = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) sqlite3_column_text(statement, i);
  }
  sqlite3_finalize(statement);
  return rows;
}

// Imports a DBF table: character values without trailing blanks, dates as YYYYMMDD text (NULL
// when blank), numbers with decimals as REAL, without as INTEGER, logicals as 0/1.
void importTable(sqlite3* db, const std::string& name) {
  DbfFile t = loadDbf(findTable(name));
  std::string create = "CREATE TABLE " + name + " (", insert = "INSERT INTO " + name + " VALUES (";
  for (size_t i = 0; i < t.fields.size(); ++i) {
    create += (i ? "," : "") + t.fields[i].name;
    insert += i ? ",?" : "?";
  }
  sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr);
  for (uint32_t r = 0; r < t.count; ++r) {
    const char* record = t.record(r);
    if (record[0] == '*') continue;
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const DbfField& f = t.fields[i];
      const char* v = record + f.offset;
      int n = f.width, column = static_cast<int>(i + 1);
      while (n > 0 && v[n - 1] == ' ') --n;
      if (f.type == 'N' || f.type == 'F') {
        std::string text(v, f.width);
        if (f.decimals > 0) {
          sqlite3_bind_double(statement, column, strtod(text.c_str(), nullptr));
        } else {
          sqlite3_bind_int64(statement, column, strtoll(text.c_str(), nullptr, 10));
        }
      } else if (f.type == 'D' && n == 0) {
        sqlite3_bind_null(statement, column);
      } else if (f.type == 'L') {
        sqlite3_bind_int(statement, column, v[0] == 'T' || v[0] == 'Y');
      } else {
        sqlite3_bind_text(statement, column, v, n, SQLITE_TRANSIENT);
      }
    }
    sqlite3_step(statement);
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

sqlite3* importHotel() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  importTable(db, "XFKU");
  importTable(db, "DJKU");
  return db;
}

#endif

// ---- memory ----
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return atol(line.c_str() + strlen(key));
  }
  return -1;
}
void resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// The process's private memory (resident pages that no file backs: heap and stacks), sampled
// every millisecond while a query runs. Large tables are read in place through mapped views,
// so the resident size also counts their pages; those are the system's file cache, shared and
// reclaimable, and the private peak is what the query itself holds.
class PrivatePeak {
 public:
  PrivatePeak() { thread_ = platform::threadStart(&PrivatePeak::sample, this); }
  ~PrivatePeak() { stop(); }
  long stop() {
    if (thread_) {
      done_.store(true);
      platform::threadWait(thread_, -1);
      platform::threadRelease(thread_);
      thread_ = nullptr;
    }
    return peakKb_.load();
  }

 private:
  static long privateKb() {
    long size = 0, resident = 0, shared = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld %ld", &size, &resident, &shared) != 3) resident = shared = 0;
    fclose(f);
    return (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
  }
  static void sample(void* self) {
    auto* p = static_cast<PrivatePeak*>(self);
    while (!p->done_.load()) {
      p->peakKb_.store(std::max(p->peakKb_.load(), privateKb()));
      platform::sleepMs(1);
    }
  }
  std::atomic<bool> done_{false};
  std::atomic<long> peakKb_{0};
  platform::ThreadHandle* thread_ = nullptr;
};

// ---- set-up ----
bool prepareHotel() {
  if (!std::filesystem::exists(kHotel + "/XFKU.DBF") &&
      !std::filesystem::exists(kHotel + "/xfku.dbf")) {
    std::filesystem::remove_all(kHotel);
    std::string command = std::string(HOTEL_BUILD_DIR "/mkhotel '") + kHotel +
                          ".new' --rooms 800 --days 1500 --seed 5 --end 20241231";
    fprintf(stderr, "generating the benchmark hotel: %s\n", command.c_str());
    std::filesystem::remove_all(kHotel + ".new");
    if (std::system(command.c_str()) != 0) return false;
    std::filesystem::rename(kHotel + ".new", kHotel);
  }
  std::filesystem::create_directories(kHotel + "/LOG");
  std::string ini = HOTEL_BUILD_DIR "/bench-odbc";
  std::filesystem::create_directories(ini);
  std::ofstream(ini + "/odbc.ini")
      << "[VFP]\nDriver=Microsoft Visual FoxPro Driver\nSourceDB=" << kHotel << "\n";
  setenv("ODBCSYSINI", ini.c_str(), 1);
  snprintf(dataDirectory, sizeof dataDirectory, "%s", kHotel.c_str());
  snprintf(logDirectory, sizeof logDirectory, "%s\\LOG", kHotel.c_str());
  platform::setConfinementRoot(kHotel.c_str());
  return dbConnect() == 1;
}

// The date of the daily summary query: the busiest day; and the export's cut-off: the date
// below which about 100,000 charges lie. Reads XFKU in pieces, so that the process stays small
// before the memory of the queries is measured.
void chooseDates(const std::string& path, std::string* busiest, std::string* cutoff) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[32];
  in.read(reinterpret_cast<char*>(header), sizeof header);
  uint32_t count;
  memcpy(&count, header + 4, 4);
  int headerLength = header[8] | (header[9] << 8), recordLength = header[10] | (header[11] << 8);
  std::string descriptors(headerLength - 32, '\0');
  in.read(descriptors.data(), descriptors.size());
  int offset = -1;
  for (size_t at = 0; at + 32 <= descriptors.size() && descriptors[at] != 0x0D; at += 32) {
    if (strncmp(descriptors.data() + at, "DATER", 11) == 0)
      memcpy(&offset, &descriptors[at + 12], 4);
  }
  std::map<std::string, long> perDay;
  std::vector<char> chunk(size_t(recordLength) * 4096);
  for (uint32_t done = 0; done < count && offset > 0;) {
    uint32_t n = std::min<uint32_t>(4096, count - done);
    if (!in.read(chunk.data(), std::streamsize(n) * recordLength)) break;
    for (uint32_t r = 0; r < n; ++r)
      ++perDay[std::string(&chunk[size_t(r) * recordLength + offset], 8)];
    done += n;
  }
  long best = 0, running = 0;
  for (const auto& [day, n] : perDay) {
    if (n > best && day[0] != ' ') best = n, *busiest = day;
    if (running < 100000) *cutoff = day;
    running += n;
  }
}

void defineQueries(const std::string& day) {
  queries = {
      {"FilteredSum", "SELECT SUM(XFJE) FROM XFKU WHERE TF='J'.AND.LEFT(XFXM,1) $ 'XZ'",
       "SELECT SUM(XFJE) FROM XFKU WHERE TF='J' AND substr(XFXM,1,1) IN ('X','Z')"},
      {"DailyItems",
       "SELECT XFXM,SUM(IIF(LEFT(XFXM,1)='B',-XFJE,XFJE)) AS XFJE FROM XFKU WHERE !EMPT(XFXM)"
       ".AND.DTOS(DATER)='" +
           day + "'.AND.XFJE<>0 GROUP BY 1 ORDE BY 1",
       "SELECT XFXM,SUM(CASE WHEN substr(XFXM,1,1)='B' THEN -XFJE ELSE XFJE END) AS XFJE FROM "
       "XFKU WHERE XFXM<>'' AND DATER='" +
           day + "' AND XFJE<>0 GROUP BY 1 ORDER BY 1"},
      {"SettlementHaving",
       "SELECT JZH,SUM(XFJE) AS JE,BH FROM XFKU WHERE TF='J'.AND.!EMPT(JZH) GROUP BY JZH "
       "HAVING SUM(XFJE)<>0",
       "SELECT JZH,SUM(XFJE) AS JE,BH FROM XFKU WHERE TF='J' AND JZH<>'' GROUP BY JZH "
       "HAVING SUM(XFJE)<>0"},
      {"NotInGuests",
       "SELECT BH,DATER,SUM(XFJE) FROM XFKU GROUP BY BH WHERE !LEFT(BH,1) $ 'DXCSH'.AND.BH "
       "NOT IN (SELECT BH FROM DJKU)",
       "SELECT BH,DATER,SUM(XFJE) FROM XFKU WHERE NOT substr(BH,1,1) IN ('D','X','C','S','H') "
       "AND BH NOT IN (SELECT BH FROM DJKU) GROUP BY BH"},
  };
}

// Every row fetched; the peak memory (VmHWM, reset before the first run) goes with the figures.
void engineQuery(benchmark::State& state, const Query* q) {
  resetPeak();
  double before = statusKb("VmRSS:") / 1024.0;
  long rows = 0;
  PrivatePeak privatePeak;
  for (auto _ : state) rows = runEngine(q->vfp);
  if (rows < 0) state.SkipWithError("the engine failed the query");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rss_before_MB"] = before;
  state.counters["peak_MB"] = statusKb("VmHWM:") / 1024.0;
  state.counters["private_peak_MB"] = privatePeak.stop() / 1024.0;
  state.counters["mapped_MB"] = statusKb("RssFile:") / 1024.0;
}

#ifdef HOTEL_BENCH_SQLITE
void sqliteQuery(benchmark::State& state, const Query* q) {
  if (lite == nullptr) lite = importHotel();
  long rows = 0;
  for (auto _ : state) rows = runSqlite(q->sqlite);
  if (rows < 0) state.SkipWithError("SQLite failed the query");
  state.counters["rows"] = static_cast<double>(rows);
}

void sqliteImport(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = importHotel();
    state.PauseTiming();
    if (lite != nullptr) sqlite3_close(lite);
    lite = db;
    state.ResumeTiming();
  }
}
#endif

// The first query by hand: TF='J' and the item code begins with X or Z, amounts summed in
// hundredths.
// An amount field in cents, read the plain way a hand-written loop would.
long long cents(const char* rec, const DbfField& amount) {
  long long value = 0;
  bool negative = false;
  for (int i = 0; i < amount.width; ++i) {
    char c = rec[amount.offset + i];
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The settlement check by hand: settled charges summed per settlement number in an
// open-addressing table keyed by the number's ten bytes, then the settlements that do not
// come to zero counted. What any program that groups this table pays in memory traffic.
void handSettlements(benchmark::State& state) {
  DbfFile xfku = loadDbf(findTable("XFKU"));
  const DbfField &tf = xfku.field("TF"), &number = xfku.field("JZH"), &amount = xfku.field("XFJE");
  struct Slot {
    char key[16];
    long long sum;
    bool used;
  };
  std::vector<Slot> slots(size_t(1) << 21);
  const size_t mask = slots.size() - 1;
  long long open = 0;
  for (auto _ : state) {
    for (Slot& s : slots) s.used = false;
    for (uint32_t r = 0; r < xfku.count; ++r) {
      const char* rec = xfku.record(r);
      const char* key = rec + number.offset;
      if (rec[0] == '*' || rec[tf.offset] != 'J' || key[0] == ' ') continue;
      uint64_t a = 0, b = 0;
      memcpy(&a, key, 8);
      memcpy(&b, key + 8, number.width - 8);
      uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL);
      h ^= h >> 29;
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (!s.used) {
          memset(s.key, 0, sizeof s.key);
          memcpy(s.key, key, number.width);
          s.sum = 0;
          s.used = true;
        } else if (memcmp(s.key, key, number.width) != 0) {
          continue;
        }
        s.sum += cents(rec, amount);
        break;
      }
    }
    open = 0;
    for (const Slot& s : slots) open += s.used && s.sum != 0;
    benchmark::DoNotOptimize(open);
  }
  state.counters["rows"] = static_cast<double>(open);
}

void handScan(benchmark::State& state) {
  DbfFile xfku = loadDbf(findTable("XFKU"));
  const DbfField &tf = xfku.field("TF"), &item = xfku.field("XFXM"), &amount = xfku.field("XFJE");
  long long total = 0;
  for (auto _ : state) {
    total = 0;
    for (uint32_t r = 0; r < xfku.count; ++r) {
      const char* rec = xfku.record(r);
      char first = rec[item.offset];
      if (rec[0] == '*' || rec[tf.offset] != 'J' || (first != 'X' && first != 'Z')) continue;
      total += cents(rec, amount);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["sum"] = total / 100.0;
  state.SetBytesProcessed(int64_t(state.iterations()) * xfku.count * xfku.recordLength);
}

void export100k(benchmark::State& state) {
  RequestRecord record;
  double pausesMs = 0, totalMs = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    memset(&record, 0, sizeof record);
    snprintf(record.text, sizeof record.text, "%s", exportSql.c_str());
    int64_t start = platform::monotonicMs();
    int16_t result = dbExportToDbf(&record);
    totalMs += static_cast<double>(platform::monotonicMs() - start);
    state.PauseTiming();
    if (result != 0) {
      state.SkipWithError("the export failed");
      break;
    }
    // What the pauses cost on this machine: the same sleeps, timed.
    int64_t sleepStart = platform::monotonicMs();
    platform::sleepMs(30);
    for (int i = 0; i < record.rowCount / 300; ++i) platform::sleepMs(1);
    pausesMs += static_cast<double>(platform::monotonicMs() - sleepStart);
    bytes += record.byteCount;
    platform::fileDelete(record.text);
    state.ResumeTiming();
  }
  state.counters["rows"] = record.rowCount;
  state.counters["file_bytes"] = record.byteCount;
  state.counters["pause_ms"] = pausesMs / std::max<int64_t>(1, state.iterations());
  state.counters["bytes_per_second_without_pauses"] = bytes / ((totalMs - pausesMs) / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!prepareHotel()) {
    fprintf(stderr, "the benchmark hotel or the data source is not available\n");
    return 1;
  }
  std::string busiest, cutoff;
  chooseDates(findTable("XFKU"), &busiest, &cutoff);
  fprintf(stderr, "summary day %s; export cut-off %s\n", busiest.c_str(), cutoff.c_str());
  defineQueries(busiest);
  exportSql = "SELECT * FROM XFKU WHERE DTOS(DATER)<'" + cutoff + "'";

  for (const Query& q : queries) {
    benchmark::RegisterBenchmark((std::string("Engine/") + q.name).c_str(), engineQuery, &q)
        ->Unit(benchmark::kMillisecond);
  }
#ifdef HOTEL_BENCH_SQLITE
  benchmark::RegisterBenchmark("SqliteImport", sqliteImport)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (const Query& q : queries) {
    benchmark::RegisterBenchmark((std::string("Sqlite/") + q.name).c_str(), sqliteQuery, &q)
        ->Unit(benchmark::kMillisecond);
  }
#endif
  benchmark::RegisterBenchmark("HandScan/FilteredSum", handScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("HandScan/SettlementHaving", handSettlements)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Export100k", export100k)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dbDisconnect();
#ifdef HOTEL_BENCH_SQLITE
  if (lite != nullptr) sqlite3_close(lite);
#endif
  return 0;
}
