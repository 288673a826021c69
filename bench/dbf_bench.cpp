// DbfTable throughput on a charge table of 100,000 records: field reads, record reads, the
// archive's read-and-build-INSERT step, and appends, each reported in records per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/dbf_table.h"
#include "platform/file.h"
#include "service/process_values.h"

namespace {

// The table's record count, and the fixed number of appends in the append benchmark.
const uint32_t kRecords = 100000;

struct Field {
  const char* name;
  char type;
  int width;
};
// Six columns; with the leading deletion byte a record is 1+10+6+20+10+8+1 = 56 bytes.
const Field kFields[] = {{"ZH", 'C', 10},   {"FH", 'C', 6}, {"XFXM", 'C', 20},
                         {"XFJE", 'N', 10}, {"RQ", 'D', 8}, {"JZ", 'L', 1}};
const int kFieldCount = sizeof kFields / sizeof kFields[0];

// Stores the low `size` bytes of v at offset `at`, least significant byte first.
void putLe(std::string& s, size_t at, uint64_t v, int size) {
  for (int i = 0; i < size; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}

// The field bytes (no deletion byte) of charge number i.
std::string chargeFields(uint32_t i) {
  // The format widths match kFields exactly (10, 6, 20, 10, 8 and 1: 55 bytes). For i = 1 this
  // gives ZH 100001, FH 8002, XFXM "PHONE", XFJE 0.10, RQ 20260202 and JZ 'T'.
  char text[64];
  std::snprintf(text, sizeof text, "%-10u%-6u%-20s%10.2f2026%02u%02u%c", 100000 + i, 8001 + i % 300,
                i % 3 ? "ROOM CHARGE" : "PHONE", (i % 5000) / 10.0, 1 + i % 12, 1 + i % 28,
                i % 2 ? 'T' : 'F');
  return text;
}

// Writes the charge table as raw bytes, the way the hotel's tables are laid out.
void writeChargeTable(const std::string& path, uint32_t records) {
  int recordLength = 1;
  for (const Field& f : kFields) recordLength += f.width;
  // 32 bytes of table header, one 32-byte descriptor per field, then 264 more bytes: 488 in all
  // for six fields.
  size_t headerLength = 32 + 32 * kFieldCount + 264;
  std::string s(headerLength, '\0');
  s[0] = 0x30;
  putLe(s, 4, records, 4);
  putLe(s, 8, headerLength, 2);
  putLe(s, 10, recordLength, 2);
  s[29] = 0x7A;
  // Field offsets start at 1 because byte 0 of each record is the deletion flag.
  int displacement = 1;
  for (int i = 0; i < kFieldCount; i++) {
    std::memcpy(&s[32 + 32 * i], kFields[i].name, std::strlen(kFields[i].name));
    s[32 + 32 * i + 11] = kFields[i].type;
    putLe(s, 32 + 32 * i + 12, displacement, 4);
    s[32 + 32 * i + 16] = static_cast<char>(kFields[i].width);
    displacement += kFields[i].width;
  }
  // 0x0D ends the field descriptors; the bytes after it up to headerLength stay zero.
  s[32 + 32 * kFieldCount] = 0x0D;
  // Reserving the whole file up front (488 + 100,000 × 56 + 1 bytes) keeps the append loop from
  // reallocating.
  s.reserve(headerLength + size_t(records) * recordLength + 1);
  for (uint32_t i = 1; i <= records; i++) {
    // A blank deletion byte marks the record as live.
    s += ' ';
    s += chargeFields(i);
  }
  // 0x1A closes the file after the last record.
  s += '\x1A';
  std::ofstream(path, std::ios::binary).write(s.data(), std::streamsize(s.size()));
}

// One data directory with XFKU.DBF for the whole run.
struct Setting {
  std::string dir;
  // The random directory name keeps concurrent runs apart. dataDirectory and the confinement root
  // both point at this directory, so tables opened by bare name resolve there.
  Setting() {
    std::random_device random;
    dir = (std::filesystem::temp_directory_path() / ("dbf_bench_" + std::to_string(random())))
              .string();
    std::filesystem::create_directories(dir);
    platform::setConfinementRoot(dir.c_str());
    std::strcpy(dataDirectory, dir.c_str());
    writeChargeTable(dir + "/XFKU.DBF", kRecords);
  }
  ~Setting() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};
// Built on the first call and removed at program exit, so the 100,000-record table is written only
// once per run.
Setting& setting() {
  static Setting s;
  return s;
}

// Calls setting() first so the table exists before open. Success means open returned exactly 1.
bool openCharges(DbfTable& t, const char* table, int writable) {
  setting();
  char name[32];
  std::snprintf(name, sizeof name, "%s", table);
  return t.open(name, 1, writable, "") == 1;
}

void reportRecords(benchmark::State& state, uint64_t records) {
  // kIsRate divides the total by the elapsed time, giving records per second.
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
}

void BM_ReadField(benchmark::State& state) {
  DbfTable t;
  if (!openCharges(t, "XFKU", 0)) return state.SkipWithError("open failed");
  char out[32];
  uint64_t records = 0;
  for (auto _ : state) {
    // Records are numbered from 1 through recordCount.
    for (uint32_t n = 1; n <= t.recordCount; n++) {
      if (!t.readField(out, "XFJE", n)) return state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out);
    }
    records += t.recordCount;
  }
  reportRecords(state, records);
}
BENCHMARK(BM_ReadField)->Unit(benchmark::kMillisecond);

void BM_ReadRecord(benchmark::State& state) {
  DbfTable t;
  if (!openCharges(t, "XFKU", 0)) return state.SkipWithError("open failed");
  char out[128];
  uint64_t records = 0;
  for (auto _ : state) {
    for (uint32_t n = 1; n <= t.recordCount; n++) {
      if (!t.readRecord(out, n)) return state.SkipWithError("read failed");
      benchmark::DoNotOptimize(out);
    }
    records += t.recordCount;
  }
  reportRecords(state, records);
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond);

// The archive's per-record work without the SQL: read the record, build its INSERT.
void BM_ReadRecordBuildInsert(benchmark::State& state) {
  DbfTable t;
  if (!openCharges(t, "XFKU", 0)) return state.SkipWithError("open failed");
  char record[128], statement[512];
  uint64_t records = 0;
  for (auto _ : state) {
    for (uint32_t n = 1; n <= t.recordCount; n++) {
      if (!t.readRecord(record, n)) return state.SkipWithError("read failed");
      if (t.buildInsert(statement, sizeof statement, record, "XFKU2026") < 0) {
        return state.SkipWithError("build failed");
      }
      benchmark::DoNotOptimize(statement);
    }
    records += t.recordCount;
  }
  reportRecords(state, records);
}
BENCHMARK(BM_ReadRecordBuildInsert)->Unit(benchmark::kMillisecond);

// Appends to a fresh empty table; each append writes the record and then the header count.
void BM_AppendRecord(benchmark::State& state) {
  // Recreated empty before each run, so appends always start from zero records.
  writeChargeTable(setting().dir + "/NEWXF.DBF", 0);
  DbfTable t;
  if (!openCharges(t, "NEWXF", 1)) return state.SkipWithError("open failed");
  std::string fields = chargeFields(7);
  for (auto _ : state) {
    if (!t.appendRecord(fields.c_str())) return state.SkipWithError("append failed");
  }
  reportRecords(state, state.iterations());
}
// A fixed iteration count grows the table to exactly kRecords records.
BENCHMARK(BM_AppendRecord)->Iterations(kRecords);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
