// KeyTable: an open-addressing hash table from key bytes to a dense number (a group, a
// distinct value, a join key), for the executor's hash aggregation, joins and IN sets.
//
// Tables reach hundreds of thousands of keys, so the layout is chosen for the memory it
// touches: a slot is 8 bytes (a 32-bit tag of the hash and the key's number), and the keys lie
// one after another in their own array, read only when a tag matches.
//
// Ownership: the table owns copies of its keys. One thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace sql {

class KeyTable {
 public:
  KeyTable() : slots_(1024) {}

  static constexpr uint32_t kMissing = UINT32_MAX;

  // The number of `key`, adding it (as count()) when new; *added tells which.
  uint32_t findOrAdd(std::string_view key, bool* added) {
    if ((count() + 1) * 2 > slots_.size()) resize(slots_.size() * 2);
    uint64_t h = hash(key);
    uint32_t tag = tagOf(h);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.id == 0) {
        uint32_t id = count();
        s.tag = tag;
        s.id = id + 1;
        bytes_.insert(bytes_.end(), key.begin(), key.end());
        start_.push_back(bytes_.size());
        *added = true;
        return id;
      }
      if (s.tag == tag && keyOf(s.id - 1) == key) {
        *added = false;
        return s.id - 1;
      }
    }
  }
  // The number of `key`, or kMissing.
  uint32_t find(std::string_view key) const {
    uint64_t h = hash(key);
    uint32_t tag = tagOf(h);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id == 0) return kMissing;
      if (s.tag == tag && keyOf(s.id - 1) == key) return s.id - 1;
    }
  }
  bool contains(std::string_view key) const { return find(key) != kMissing; }

  uint32_t count() const { return static_cast<uint32_t>(start_.size() - 1); }
  // Makes room for n keys in all, so that adding them does not grow the table step by step.
  void reserve(size_t n) {
    size_t want = slots_.size();
    while (want < 2 * n + 2) want *= 2;
    if (want != slots_.size()) resize(want);
    start_.reserve(n + 1);
  }
  // Calls fn(key, number) for every key, in the order they were added.
  template <typename Fn>
  void forEach(Fn fn) const {
    for (uint32_t id = 0; id < count(); id++) fn(keyOf(id), id);
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t id = 0;  // the key's number + 1; 0 for an empty slot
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
  static uint32_t tagOf(uint64_t h) { return static_cast<uint32_t>(h >> 32) | 1; }
  std::string_view keyOf(uint32_t id) const {
    return std::string_view(bytes_.data() + start_[id], start_[id + 1] - start_[id]);
  }
  // Re-places every key in a table of n slots (a power of two); the tags are the high half
  // of the hash and the slot comes from the low half, so each key's hash is worked out again.
  void resize(size_t n) {
    slots_.assign(n, Slot{});
    size_t mask = n - 1;
    for (uint32_t id = 0; id < count(); id++) {
      uint64_t h = hash(keyOf(id));
      size_t i = h & mask;
      while (slots_[i].id != 0) i = (i + 1) & mask;
      slots_[i] = Slot{tagOf(h), id + 1};
    }
  }

  std::vector<Slot> slots_;
  std::vector<char> bytes_;
  std::vector<uint64_t> start_{0};  // key i is bytes_[start_[i] .. start_[i + 1])
};

}  // namespace sql
