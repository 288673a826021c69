// KeyTable: an open-addressing hash table from key bytes to a dense number (a group, a
// distinct value, a join key), for the executor's hash aggregation, joins and IN sets.
//
// Tables reach hundreds of thousands of keys, more than the core's caches hold, so the layout
// is chosen for the memory a lookup touches: a slot is 8 bytes (a 24-bit tag of the hash and
// where the key's entry starts), and the entries (the key's number, its length and its bytes)
// lie one after another in a single array, read only when a tag matches. A lookup thus reads
// one slot and one entry, and the slots of a large table stay small enough for the shared
// cache. Callers that know their keys ahead (the rows of a block) may hash them first and
// prefetch their slots, so that several misses overlap.
//
// Ownership: the table owns copies of its keys. Adding keys needs the table to itself; once
// filled, its const lookups (find, contains, prefetch) may run on several threads at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sql {

class KeyTable {
 public:
  KeyTable() : slots_(kFirstSlots, 0) {}

  static constexpr uint32_t kMissing = UINT32_MAX;

  static uint64_t hashOf(std::string_view k) {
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
  // Starts loading the slot where a key of hash h is looked for first: a hint only, which a
  // later growth of the table makes useless, never wrong.
  void prefetch(uint64_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }

  // Whether the slots are too many for a core's own cache, so that prefetching pays.
  bool large() const { return slots_.size() > (size_t(1) << 17); }
  // Starts loading the entry of the first key of hash h's tag on its slot's run: for a
  // caller that prefetched the slot a while before.
  void prefetchEntry(uint64_t h) const {
    uint64_t tag = tagOf(h);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (s == 0) return;
      if ((s & kTagMask) == tag) {
        __builtin_prefetch(entries_.data() + entryOf(s));
        return;
      }
    }
  }

  // The number of `key`, adding it (as count()) when new; *added tells which.
  uint32_t findOrAdd(std::string_view key, bool* added) {
    return findOrAdd(key, hashOf(key), added);
  }
  // The same with the key's hashOf() already known.
  uint32_t findOrAdd(std::string_view key, uint64_t h, bool* added) {
    if ((count() + 1) * 2 > slots_.size()) resize(slots_.size() * 2);
    uint64_t tag = tagOf(h);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (s == 0) {
        slots_[i] = tag | add(key);
        *added = true;
        return count() - 1;
      }
      if ((s & kTagMask) == tag && same(s, key)) {
        *added = false;
        return idAt(s);
      }
    }
  }
  // Looks up (adding when new) n keys in order, keyAt(i) giving the i-th (it is called twice
  // per key, and what it returns is used before it is called again, so it may make the key
  // in a buffer of its own); ids[i], when ids is not null, receives its number. The slots of keys a little ahead are prefetched, so that their misses overlap.
  template <typename KeyAt>
  void addAll(size_t n, KeyAt keyAt, uint32_t* ids) {
    constexpr size_t kAhead = 16;
    uint64_t ahead[kAhead];
    for (size_t i = 0; i < n + kAhead; i++) {
      if (i >= kAhead) {
        size_t j = i - kAhead;  // its hash is in the place key i's goes to
        bool added = false;
        uint32_t id = findOrAdd(keyAt(j), ahead[j % kAhead], &added);
        if (ids) ids[j] = id;
      }
      if (i < n) {
        uint64_t h = hashOf(keyAt(i));
        prefetch(h);
        ahead[i % kAhead] = h;
      }
    }
  }
  // The number of `key`, or kMissing.
  uint32_t find(std::string_view key) const { return find(key, hashOf(key)); }
  uint32_t find(std::string_view key, uint64_t h) const {
    uint64_t tag = tagOf(h);
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint64_t s = slots_[i];
      if (s == 0) return kMissing;
      if ((s & kTagMask) == tag && same(s, key)) return idAt(s);
    }
  }
  bool contains(std::string_view key) const { return find(key) != kMissing; }

  uint32_t count() const { return count_; }
  // Makes room for n keys in all, so that adding them does not grow the table step by step.
  void reserve(size_t n) {
    size_t want = slots_.size();
    while (want < 2 * n + 2) want *= 2;
    if (want != slots_.size()) resize(want);
  }
  // Calls fn(key, number) for every key, in the order they were added.
  template <typename Fn>
  void forEach(Fn fn) const {
    for (size_t at = 0; at < entries_.size();) {
      Head hd = headAt(at);
      fn(std::string_view(entries_.data() + at + sizeof(Head), hd.len), hd.id);
      at += sizeof(Head) + hd.len;
    }
  }

 private:
  static constexpr size_t kFirstSlots = 1024;
  // A slot: the top 24 bits of the hash, then 1 + the offset of the key's entry (0: empty).
  static constexpr uint64_t kTagMask = 0xFFFFFF0000000000ULL;
  struct Head {
    uint32_t id;
    uint32_t len;
  };
  static uint64_t tagOf(uint64_t h) { return h & kTagMask; }
  Head headAt(size_t at) const {
    Head hd;
    memcpy(&hd, entries_.data() + at, sizeof hd);
    return hd;
  }
  static size_t entryOf(uint64_t s) { return (s & ~kTagMask) - 1; }
  uint32_t idAt(uint64_t s) const { return headAt(entryOf(s)).id; }
  std::string_view keyAt(uint64_t s) const {
    size_t at = entryOf(s);
    return std::string_view(entries_.data() + at + sizeof(Head), headAt(at).len);
  }
  bool same(uint64_t s, std::string_view key) const {
    size_t at = entryOf(s);
    if (headAt(at).len != key.size()) return false;
    const char* p = entries_.data() + at + sizeof(Head);
    if (key.size() <= 16 && key.size() >= 8) {
      // The usual key (a character field of up to ten bytes): two overlapping words.
      uint64_t a0, a1, b0, b1;
      memcpy(&a0, p, 8);
      memcpy(&b0, key.data(), 8);
      memcpy(&a1, p + key.size() - 8, 8);
      memcpy(&b1, key.data() + key.size() - 8, 8);
      return a0 == b0 && a1 == b1;
    }
    return memcmp(p, key.data(), key.size()) == 0;
  }
  // Appends the key's entry; returns what its slot holds below the tag.
  uint64_t add(std::string_view key) {
    size_t at = entries_.size();
    Head hd{count_++, static_cast<uint32_t>(key.size())};
    entries_.resize(at + sizeof hd + key.size());
    memcpy(entries_.data() + at, &hd, sizeof hd);
    if (!key.empty()) memcpy(entries_.data() + at + sizeof hd, key.data(), key.size());
    return at + 1;
  }
  // Re-places every key in a table of n slots (a power of two), walking the entries in order.
  void resize(size_t n) {
    slots_.assign(n, 0);
    size_t mask = n - 1;
    for (size_t at = 0; at < entries_.size();) {
      Head hd = headAt(at);
      uint64_t h = hashOf(std::string_view(entries_.data() + at + sizeof(Head), hd.len));
      size_t i = h & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = tagOf(h) | (at + 1);
      at += sizeof(Head) + hd.len;
    }
  }

  std::vector<uint64_t> slots_;
  std::vector<char> entries_;  // per key: its Head, then its bytes
  uint32_t count_ = 0;
};

// Keys gathered one after another (for KeyTable::addAll): append a key's bytes to `bytes`,
// then close() it.
struct KeyList {
  std::string bytes;
  std::vector<size_t> ends;
  void close() { ends.push_back(bytes.size()); }
  size_t size() const { return ends.size(); }
  std::string_view at(size_t i) const {
    size_t from = i ? ends[i - 1] : 0;
    return std::string_view(bytes.data() + from, ends[i] - from);
  }
};

}  // namespace sql
