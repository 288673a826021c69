// The equality index cache: building an index in one pass over the records, checking its
// stamp before each use, and keeping the cache within its memory bound.
#include "sql/table_index.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/clock.h"

namespace sql {

namespace {

struct ColumnIndex {
  platform::FileStamp stamp;
  uint64_t generation = 0;
  uint32_t records = 0;
  uint64_t mask = 0;
  std::vector<uint32_t> start;  // bucket b holds rows[start[b] .. start[b + 1])
  std::vector<uint32_t> rows;   // ascending within a bucket
  size_t bytes() const { return (start.size() + rows.size()) * sizeof(uint32_t) + 256; }
};

// The file, the field's bytes in its records, and what is taken of them.
typedef std::tuple<uint64_t, uint64_t, int, int, uint32_t, int> IndexKey;

struct Entry {
  std::shared_ptr<const ColumnIndex> index;
  int64_t used = 0;  // monotonic milliseconds
};

struct Cache {
  std::mutex mutex;
  std::map<IndexKey, Entry> entries;
  // Write generations in a fixed number of slots by file: files sharing a slot only cost
  // each other a rebuild, and the table never grows with the files written.
  uint64_t generations[4096] = {};
  size_t bytes = 0;
  int64_t minRecords = 50000;
  int64_t stillNs = 1000000000;  // a second: far above any file system's clock tick
  int64_t maxBytes = 256ll << 20;
  std::atomic<uint64_t> builds{0};
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: worker threads may outlive static teardown
  return *c;
}

const int64_t kIdleMs = 10 * 60 * 1000;
// How many records ahead a build prefetches the counters it will touch.
const uint32_t kAhead = 16;

uint64_t keyHash(const char* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  uint64_t w = 0;
  memcpy(&w, p + i, n - i);
  h = (h ^ w) * 0x94D049BB133111EBULL;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

size_t trimmed(const char* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') n--;
  return n;
}

// The bytes of a record's field that an index keys on, trailing blanks dropped.
size_t keyBytes(const char* p, int width, IndexOf what) {
  if (what == IndexOf::kText) return trimmed(p, width);
  for (int i = 0; i < 8; i++)
    if (p[i] < '0' || p[i] > '9') return 0;
  int64_t day =
      dayNumber((p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0'),
                (p[4] - '0') * 10 + (p[5] - '0'), (p[6] - '0') * 10 + (p[7] - '0'));
  return day == 0 ? 0 : 8;
}

uint64_t& generationOf(Cache& c, uint64_t device, uint64_t inode) {
  uint64_t h = (device * 0x9E3779B97F4A7C15ULL) ^ (inode * 0xBF58476D1CE4E5B9ULL);
  return c.generations[(h ^ (h >> 29)) % 4096];
}

// One pass over the records: each record's bucket, then the rows grouped by bucket.
std::shared_ptr<ColumnIndex> build(TableFile& file, const FieldInfo& field, IndexOf what) {
  auto ix = std::make_shared<ColumnIndex>();
  uint32_t n = file.recordCount();
  uint64_t buckets = 1024;
  while (buckets < n / 2) buckets *= 2;
  ix->mask = buckets - 1;
  ix->records = n;
  std::vector<uint32_t> bucketOf(n);
  ix->start.assign(buckets + 1, 0);
  uint32_t rl = file.recordLength();
  // The counters of a table this large lie far outside the core's caches: each block's
  // buckets are worked out first, then counted with the counters a few records ahead already
  // on their way in.
  auto note = [&](const char* records, uint32_t first, uint32_t count) {
    uint32_t* bucket = bucketOf.data() + first;
    for (uint32_t r = 0; r < count; r++) {
      const char* p = records + (size_t)r * rl + field.offset;
      // The field a few records on (the hardware's own prefetch stops at each page).
      if (r + kAhead < count) __builtin_prefetch(p + (size_t)kAhead * rl);
      bucket[r] = (uint32_t)(keyHash(p, keyBytes(p, field.width, what)) & ix->mask);
    }
    uint32_t* counter = ix->start.data() + 1;
    for (uint32_t r = 0; r < count; r++) {
      if (r + kAhead < count) __builtin_prefetch(&counter[bucket[r + kAhead]], 1);
      counter[bucket[r]]++;
    }
  };
  if (const char* records = file.recordsInPlace()) {
    note(records, 0, n);
    if (!file.inPlaceIntact()) return nullptr;  // cut short under us
  } else {
    uint32_t per = std::max<uint32_t>(1, (256u << 10) / rl);
    std::vector<char> buf((size_t)per * rl);
    for (uint32_t first = 0; first < n;) {
      uint32_t got = file.readRecords(first, std::min(per, n - first), buf.data());
      if (got == 0) return nullptr;  // the file ended early: it is changing under us
      note(buf.data(), first, got);
      first += got;
    }
  }
  for (uint64_t b = 0; b < buckets; b++) ix->start[b + 1] += ix->start[b];
  ix->rows.resize(n);
  std::vector<uint32_t> fill(ix->start.begin(), ix->start.end() - 1);
  // Placing the rows: the fill counter of a record further ahead, then the place in rows it
  // points to for a nearer one, are prefetched (hints: a later row of the same bucket moves
  // the counter on, which costs a miss, never a wrong place).
  for (uint32_t r = 0; r < n; r++) {
    if (r + 2 * kAhead < n) __builtin_prefetch(&fill[bucketOf[r + 2 * kAhead]], 1);
    if (r + kAhead < n) __builtin_prefetch(&ix->rows[fill[bucketOf[r + kAhead]]], 1);
    ix->rows[fill[bucketOf[r]]++] = r;
  }
  return ix;
}

// Caller holds the mutex. Drops idle indexes, then the least recently used beyond the bound.
void trim(Cache& c, size_t incoming) {
  int64_t now = platform::monotonicMs();
  for (auto it = c.entries.begin(); it != c.entries.end();) {
    if (now - it->second.used > kIdleMs) {
      c.bytes -= it->second.index->bytes();
      it = c.entries.erase(it);
    } else {
      ++it;
    }
  }
  while (!c.entries.empty() && c.bytes + incoming > (size_t)c.maxBytes) {
    auto oldest = c.entries.begin();
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    c.bytes -= oldest->second.index->bytes();
    c.entries.erase(oldest);
  }
}

}  // namespace

bool indexCandidates(TableFile& file, const FieldInfo& field, IndexOf what, std::string_view key,
                     bool mayBuild, std::vector<uint32_t>* rows) {
  Cache& c = cache();
  uint32_t n = file.recordCount();
  platform::FileStamp stamp;
  char type = what == IndexOf::kText ? 'C' : 'D';
  if ((int64_t)n < c.minRecords || field.type != type || (type == 'D' && field.width != 8) ||
      !file.stamp(&stamp))
    return false;
  IndexKey id{stamp.device, stamp.inode, field.offset, field.width, file.recordLength(), (int)what};
  std::shared_ptr<const ColumnIndex> ix;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    generation = generationOf(c, stamp.device, stamp.inode);
    auto it = c.entries.find(id);
    if (it != c.entries.end()) {
      const ColumnIndex& old = *it->second.index;
      if (old.stamp.sameContents(stamp) && old.generation == generation && old.records == n) {
        it->second.used = platform::monotonicMs();
        ix = it->second.index;
      } else {
        c.bytes -= old.bytes();
        c.entries.erase(it);
      }
    }
  }
  if (!ix) {
    if (!mayBuild) return false;
    // A file changed a moment ago may change again within the same clock tick, which its
    // stamp would not show: scan it until it has been still for a while.
    if (stamp.ageNs < c.stillNs && stamp.ageNs > -c.stillNs) return false;
    std::shared_ptr<ColumnIndex> built = build(file, field, what);
    if (!built) return false;
    c.builds++;
    built->stamp = stamp;
    built->generation = generation;
    std::lock_guard<std::mutex> lock(c.mutex);
    if (built->bytes() <= (size_t)c.maxBytes) {
      trim(c, built->bytes());
      auto it = c.entries.find(id);
      if (it != c.entries.end()) c.bytes -= it->second.index->bytes();
      c.entries[id] = Entry{built, platform::monotonicMs()};
      c.bytes += built->bytes();
    }
    ix = built;
  }
  size_t len = trimmed(key.data(), key.size());
  uint64_t b = keyHash(key.data(), len) & ix->mask;
  uint32_t from = ix->start[b], to = ix->start[b + 1];
  // Records read one by one cost many times a scanned one: a common value is scanned.
  if ((uint64_t)(to - from) * 16 > n) return false;
  rows->assign(ix->rows.begin() + from, ix->rows.begin() + to);
  return true;
}

void noteTableWrite(uint64_t device, uint64_t inode) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  generationOf(c, device, inode)++;
}

void setIndexLimits(int64_t minRecords, int64_t stillNs, int64_t maxBytes) {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (minRecords >= 0) c.minRecords = minRecords;
  if (stillNs >= 0) c.stillNs = stillNs;
  if (maxBytes >= 0) {
    c.maxBytes = maxBytes;
    trim(c, 0);
  }
}

void clearIndexes() {
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.entries.clear();
  c.bytes = 0;
}

uint64_t indexBuilds() { return cache().builds.load(); }

}  // namespace sql
