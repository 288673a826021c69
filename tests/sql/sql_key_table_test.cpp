// The executor's hash table from key bytes to dense numbers: numbers follow first appearance,
// across the table's growth, for keys short enough to compare as words and longer ones, keys
// that differ only in length or in their middle bytes, and the batch insertion that
// prefetches ahead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/key_table.h"

namespace {

// Keys of every length from 0 to 40 bytes, with embedded zero bytes, so that some are equal
// but for their length ("ab" and "ab\0") and some differ only in the middle.
std::vector<std::string> sampleKeys(size_t n) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; i++) {
    size_t len = i % 41;
    std::string k(len, '\0');
    for (size_t b = 0; b < len; b++) k[b] = (char)('a' + (i / 41 + b * 7) % 26);
    if (len > 5) k[len / 2] = (char)(i & 0xFF);
    keys.push_back(k);
  }
  keys.push_back(std::string("ab", 2));
  keys.push_back(std::string("ab\0", 3));
  keys.push_back(std::string("C0123456789\0\x0a\0\0\0", 16));
  keys.push_back(std::string("C0123456788\0\x0a\0\0\0", 16));
  keys.push_back(std::string("C012345678\0\x0a\0\0\0", 15));
  return keys;
}

// The numbers a correct table gives: each distinct key its rank of first appearance.
std::vector<uint32_t> expectedIds(const std::vector<std::string>& keys) {
  std::vector<uint32_t> ids;
  std::vector<std::string> seen;
  for (const auto& k : keys) {
    size_t i = 0;
    while (i < seen.size() && seen[i] != k) i++;
    if (i == seen.size()) seen.push_back(k);
    ids.push_back((uint32_t)i);
  }
  return ids;
}

TEST(SqlKeyTable, NumbersFollowFirstAppearanceAcrossGrowth) {
  std::vector<std::string> keys = sampleKeys(3000);
  std::vector<uint32_t> want = expectedIds(keys);
  sql::KeyTable plain, batch, reserved;
  reserved.reserve(10);  // then grows step by step past it
  sql::KeyList list;
  for (size_t i = 0; i < keys.size(); i++) {
    bool added = false;
    ASSERT_EQ(plain.findOrAdd(keys[i], &added), want[i]) << i;
    EXPECT_EQ(added, want[i] + 1 == plain.count()) << i;
    list.bytes += keys[i];
    list.close();
  }
  std::vector<uint32_t> got(keys.size());
  batch.addAll(list.size(), [&](size_t i) { return list.at(i); }, got.data());
  EXPECT_EQ(got, want);
  reserved.addAll(list.size(), [&](size_t i) { return list.at(i); }, nullptr);
  for (const sql::KeyTable* t : {&plain, &batch, &reserved}) {
    ASSERT_EQ(t->count(), plain.count());
    for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(t->find(keys[i]), want[i]) << i;
    EXPECT_EQ(t->find(std::string("ab\0\0", 4)), sql::KeyTable::kMissing);
    EXPECT_FALSE(t->contains(std::string(41, 'a')));
    std::vector<std::string> order;
    t->forEach([&](std::string_view k, uint32_t id) {
      EXPECT_EQ(id, order.size());
      order.emplace_back(k);
    });
    for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(order[want[i]], keys[i]) << i;
  }
}

}  // namespace
