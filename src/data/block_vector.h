// A vector for the large per-user and per-entry tables.
#pragma once

#include <cstddef>
#include <vector>

namespace tw {

// A vector grown in blocks of a fixed size that never move. A vector that
// doubles leaves its old buffers behind in the heap: grown to a million
// elements it has used twice its size at the end, and the scan keeps
// several. This one holds only its blocks.
template <typename T, std::size_t kBlock = std::size_t{1} << 16>
class BlockVector {
 public:
  void push_back(const T& v) {
    if (size_ % kBlock == 0) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(v);
    ++size_;
  }
  const T& operator[](std::size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
  T& operator[](std::size_t i) { return blocks_[i / kBlock][i % kBlock]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<std::vector<T>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace tw
