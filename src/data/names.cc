#include "data/names.h"

#include <algorithm>
#include <utility>

namespace tw {
namespace {

// A name never crosses from one block into the next.
constexpr std::size_t kBlock = std::size_t{1} << 20;

std::uint64_t HashOf(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h ^ (h >> 29);
}

}  // namespace

void PackedNames::push_back(std::string_view name) {
  name = name.substr(0, 255);
  if (blocks_.empty() || blocks_.back().size() + name.size() > kBlock) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlock);
  }
  begins_.push_back(
      static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + blocks_.back().size()));
  lengths_.push_back(static_cast<std::uint8_t>(name.size()));
  blocks_.back().append(name);
}

std::string_view PackedNames::operator[](std::size_t i) const {
  const std::uint32_t begin = begins_[i];
  return std::string_view(blocks_[begin / kBlock]).substr(begin % kBlock, lengths_[i]);
}

Names::Names(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) insert(n);
}

Names::Names(const std::set<std::string>& names) {
  for (const std::string& n : names) insert(n);
}

void Names::insert(std::string_view name) {
  names_.push_back(name);
  order_.clear();
}

void Names::Index() const {
  if (order_.size() == names_.size() && !seen_.empty()) return;
  order_.resize(names_.size());
  for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::pair(names_[a], a) < std::pair(names_[b], b);
  });
  std::size_t words = 1;
  while (words * 64 < names_.size() * 8) words *= 2;
  seen_.assign(words, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const std::uint64_t bit = HashOf(names_[i]) & (words * 64 - 1);
    seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::optional<std::size_t> Names::First(std::string_view name) const {
  Index();
  const std::uint64_t bit = HashOf(name.substr(0, 255)) & (seen_.size() * 64 - 1);
  if (!(seen_[bit / 64] >> (bit % 64) & 1)) return std::nullopt;
  auto it = std::lower_bound(order_.begin(), order_.end(), name,
                             [&](std::uint32_t i, std::string_view n) { return names_[i] < n; });
  if (it == order_.end() || names_[*it] != name) return std::nullopt;
  return *it;
}

}  // namespace tw
