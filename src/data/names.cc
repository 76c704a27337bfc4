/*
 * Stores names packed in blocks, hashes them and finds them again through an index ordered by
 * hash. `Names` ties the parts together: an insert only appends and marks the index stale, and the
 * next lookup rebuilds the index and the bit filter from it. A lookup tests the filter first, then
 * one bucket of the index, and compares bytes only where the hashes agree. Lookups on a const
 * `Names` may therefore write to it.
 */
#include "data/names.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tw {
std::uint64_t NameHash(std::string_view name) {
  // Eight bytes at a time, each folded in with a multiply; names are short.
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ name.size();
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  // The last 0 to 7 bytes, padded with zeros. The length mixed in at the start gives a name
  // another hash state than the same name with zero bytes added.
  std::memcpy(&tail, name.data() + i, name.size() - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

void NameIndex::Build(const PackedNames& names) {
  const std::size_t n = names.size();
  // About eight places a bucket: half a byte a name.
  bits_ = 0;
  while (bits_ < 29 && (std::size_t{8} << bits_) < n) ++bits_;
  // For 100 names the loop stops at 4 bits, since 8 << 4 is 128, which makes 16 buckets.
  const std::size_t buckets = std::size_t{1} << bits_;
  order_.resize(n);
  starts_.assign(buckets + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    order_[i] = NameHash(names[i]) >> 32 << 32 | i;
    ++starts_[Bucket(static_cast<std::uint32_t>(order_[i] >> 32))];
  }
  std::uint32_t at = 0;
  // Counts become beginnings: 2, 0, 3 and the spare 0 turn into 0, 2, 2 and 5, so the last entry
  // is the number of names.
  for (std::uint32_t& count : starts_) {
    const std::uint32_t here = count;
    count = at;
    at += here;
  }
  // Each place swapped into its bucket, in place; then each bucket, a few
  // places, sorted whole.
  std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    while (next[bucket] < starts_[bucket + 1]) {
      std::uint64_t& here = order_[next[bucket]];
      const std::size_t home = Bucket(static_cast<std::uint32_t>(here >> 32));
      if (home == bucket) {
        ++next[bucket];
      } else {
        // Each swap settles one entry in its home bucket; the entry that comes back is looked at
        // next.
        std::swap(here, order_[next[home]++]);
      }
    }
  }
  for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
    std::sort(order_.begin() + starts_[bucket], order_.begin() + starts_[bucket + 1]);
  }
  // Where two names share a hash, they are put in order by name; each
  // name's places stay in the order they were added.
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && order_[j] >> 32 == order_[i] >> 32) ++j;
    if (j - i > 1) {
      std::stable_sort(
          order_.begin() + i, order_.begin() + j, [&](std::uint64_t a, std::uint64_t b) {
            return names[static_cast<std::uint32_t>(a)] < names[static_cast<std::uint32_t>(b)];
          });
    }
    i = j;
  }
}

std::uint32_t NameIndex::Find(const PackedNames& names, std::string_view name) const {
  return Find(names, name, NameHash(name.substr(0, 255)));
}

std::uint32_t NameIndex::Find(const PackedNames& names, std::string_view name,
                              std::uint64_t name_hash) const {
  if (order_.empty()) return kNone;
  const auto hash = static_cast<std::uint32_t>(name_hash >> 32);
  const std::size_t bucket = Bucket(hash);
  for (std::uint32_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) {
    if (order_[i] >> 32 == hash && names[PlaceAt(i)] == name) return i;
  }
  return kNone;
}

void PackedNames::push_back(std::string_view name) {
  // Cut so that the length fits in the one byte kept for it.
  name = name.substr(0, 255);
  if (blocks_.empty() || blocks_.back().size() + name.size() > kBlock) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlock);
  }
  // The block's number times kBlock, plus the offset in the block; operator[] divides the two
  // apart again.
  begins_.push_back(
      static_cast<std::uint32_t>((blocks_.size() - 1) * kBlock + blocks_.back().size()));
  lengths_.push_back(static_cast<std::uint8_t>(name.size()));
  blocks_.back().append(name);
}

Names::Names(std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) insert(n);
}

Names::Names(const std::set<std::string>& names) {
  for (const std::string& n : names) insert(n);
}

void Names::insert(std::string_view name) {
  names_.push_back(name);
  indexed_ = false;
}

void Names::Index() const {
  if (indexed_) return;
  index_.Build(names_);
  std::size_t words = 1;
  while (words * 64 < names_.size() * 8) words *= 2;
  // The mask below needs a power of two: 1000 names want 8000 bits, so 128 words.
  seen_.assign(words, 0);
  // From the hashes the index keeps: no name is hashed twice.
  for (std::size_t pos = 0; pos < index_.size(); ++pos) {
    const std::uint64_t bit = index_.HashAt(pos) & (words * 64 - 1);
    seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  indexed_ = true;
}

std::optional<std::size_t> Names::First(std::string_view name) const {
  Index();
  const std::uint64_t hash = NameHash(name.substr(0, 255));
  // The same bit as in Index(): the upper half of the hash under the same mask.
  const std::uint64_t bit = (hash >> 32) & (seen_.size() * 64 - 1);
  if (!(seen_[bit / 64] >> (bit % 64) & 1)) return std::nullopt;
  const std::uint32_t pos = index_.Find(names_, name, hash);
  // Another name can have set the bit, so the index decides.
  if (pos == NameIndex::kNone) return std::nullopt;
  return index_.PlaceAt(pos);
}

}  // namespace tw
