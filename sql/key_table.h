// KeyTable: an open-addressing hash table from key bytes to a dense number (a group, a
// distinct value), for the executor's hash aggregation. Keys are copied into the table's own
// arena; slots hold the hash, so most probes touch one cache line.
//
// Ownership: the table owns its keys. One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "sql/arena.h"

namespace sql {

class KeyTable {
 public:
  KeyTable() { slots_.resize(1024); }

  // The number of `key`, adding it (as count()) when new; *added tells which.
  uint32_t findOrAdd(std::string_view key, bool* added) {
    uint64_t h = hash(key);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == nullptr) {
        if ((count_ + 1) * 2 > slots_.size()) {
          grow();
          return findOrAdd(key, added);
        }
        s.hash = h;
        s.len = (uint32_t)key.size();
        s.key = key.empty() ? "" : arena_.copy(key.data(), key.size());
        s.id = count_++;
        *added = true;
        return s.id;
      }
      if (s.hash == h && s.len == key.size() && memcmp(s.key, key.data(), key.size()) == 0) {
        *added = false;
        return s.id;
      }
    }
  }
  bool contains(std::string_view key) const {
    uint64_t h = hash(key);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.key == nullptr) return false;
      if (s.hash == h && s.len == key.size() && memcmp(s.key, key.data(), key.size()) == 0)
        return true;
    }
  }
  // The number of `key`, or kMissing.
  static constexpr uint32_t kMissing = UINT32_MAX;
  uint32_t find(std::string_view key) const {
    uint64_t h = hash(key);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.key == nullptr) return kMissing;
      if (s.hash == h && s.len == key.size() && memcmp(s.key, key.data(), key.size()) == 0)
        return s.id;
    }
  }
  uint32_t count() const { return count_; }
  // Calls fn(key, number) for every key, in no particular order.
  template <typename Fn>
  void forEach(Fn fn) const {
    for (const Slot& s : slots_)
      if (s.key) fn(std::string_view(s.key, s.len), s.id);
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const char* key = nullptr;
    uint32_t len = 0;
    uint32_t id = 0;
  };
  static uint64_t hash(std::string_view k) {
    uint64_t h = 1469598103934665603ULL ^ k.size();
    size_t i = 0;
    for (; i + 8 <= k.size(); i += 8) {
      uint64_t w;
      memcpy(&w, k.data() + i, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
      h ^= h >> 29;
    }
    uint64_t w = 0;
    memcpy(&w, k.data() + i, k.size() - i);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
    return h;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.size() * 2);
    size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.key) continue;
      size_t i = s.hash & mask;
      while (slots_[i].key) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
  Arena arena_;
};

}  // namespace sql
