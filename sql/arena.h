// A bump allocator for the bytes of computed strings: a statement's scratch space (reset per
// row) and the storage of a result set. Owned by whoever declares it; one thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace sql {

class Arena {
 public:
  char* alloc(size_t n) {
    if (chunks_.empty() || used_ + n > size_) grow(n);
    char* p = chunks_[current_].get() + used_;
    used_ += n;
    return p;
  }
  const char* copy(const char* s, size_t n) {
    if (n == 0) return "";
    char* p = alloc(n);
    memcpy(p, s, n);
    return p;
  }
  // Forgets everything but keeps the first chunk for reuse.
  void reset() {
    if (chunks_.size() > 1) {
      chunks_.resize(1);
      sizes_.resize(1);
    }
    current_ = 0;
    used_ = 0;
    size_ = sizes_.empty() ? 0 : sizes_[0];
  }

 private:
  void grow(size_t n) {
    // Reuse a later chunk when one is big enough, else add a chunk.
    if (current_ + 1 < chunks_.size() && sizes_[current_ + 1] >= n) {
      current_++;
    } else {
      size_t sz = n > 65536 ? n : 65536;
      chunks_.emplace_back(new char[sz]);
      sizes_.push_back(sz);
      current_ = chunks_.size() - 1;
    }
    size_ = sizes_[current_];
    used_ = 0;
  }
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<size_t> sizes_;
  size_t current_ = 0, used_ = 0, size_ = 0;
};

}  // namespace sql
