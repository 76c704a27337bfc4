// A set of user names as the edits match them, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/block_vector.h"

namespace tw {

// Names back to back in blocks that a name never crosses, each found by
// its place: a name's bytes and five more. The large per-user and
// per-entry tables keep their names so, where a string each took forty.
// A name is at most 255 bytes (a user name is at most 30); a longer one
// is cut.
class PackedNames {
 public:
  void push_back(std::string_view name);
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t begin = begins_[i];
    return std::string_view(blocks_[begin / kBlock]).substr(begin % kBlock, lengths_[i]);
  }
  std::size_t size() const { return lengths_.size(); }
  bool empty() const { return lengths_.empty(); }

 private:
  // A name never crosses from one block into the next.
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  std::vector<std::string> blocks_;
  BlockVector<std::uint32_t> begins_;
  BlockVector<std::uint8_t> lengths_;
};

// A name's hash, for the index below and the sets' bit filters.
std::uint64_t NameHash(std::string_view name);

// A lookup index over PackedNames: every place, ordered by the name's
// hash, then by name, then by place. The order sorts eight-byte numbers
// and compares names only where two hashes meet, so a board's names are
// indexed in a millisecond where sorting them by name took tens; the
// places of one name lie together, in the order they were added. A lookup
// goes straight to the few places whose hash begins with the same bits as
// the name's (`starts_`, about eight places a bucket), with no search.
// Eight and a half bytes a name.
class NameIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // Indexes every name of `names`; a later push_back needs a new Build.
  void Build(const PackedNames& names);
  // Where the places of `name` begin in the order, or kNone.
  std::uint32_t Find(const PackedNames& names, std::string_view name) const;
  // The same, with the name's NameHash already at hand.
  std::uint32_t Find(const PackedNames& names, std::string_view name,
                     std::uint64_t name_hash) const;
  // The place at `pos` of the order, and the first 32 bits of its hash.
  std::uint32_t PlaceAt(std::size_t pos) const { return static_cast<std::uint32_t>(order_[pos]); }
  std::uint32_t HashAt(std::size_t pos) const {
    return static_cast<std::uint32_t>(order_[pos] >> 32);
  }
  // Calls f with each place of the name whose places begin at `pos` (a
  // result of Find), in the order they were added.
  template <typename F>
  void ForEachFrom(const PackedNames& names, std::uint32_t pos, F f) const {
    if (pos == kNone) return;
    const std::uint64_t hash = order_[pos] >> 32;
    const std::string_view name = names[PlaceAt(pos)];
    for (std::size_t i = pos; i < order_.size() && order_[i] >> 32 == hash; ++i) {
      if (names[PlaceAt(i)] == name) f(PlaceAt(i));
    }
  }
  std::size_t size() const { return order_.size(); }

 private:
  std::size_t Bucket(std::uint32_t hash) const {
    return static_cast<std::size_t>(std::uint64_t{hash} >> (32 - bits_));
  }

  std::vector<std::uint64_t> order_;  // the hash's 32 bits, then the place
  // Where the places whose hash begins with each `bits_` bits begin in
  // the order, and the order's end last.
  std::vector<std::uint32_t> starts_;
  int bits_ = 0;
};

// The names lie back to back in blocks, with a hash index beside them:
// a million names cost about twenty megabytes, where a tree of strings
// took eighty. A name is at most 255 bytes (a user name is at most 30).
// Names may be inserted in any order and more than once; the index is
// made at the first lookup after an insert.
class Names {
 public:
  Names() = default;
  Names(std::initializer_list<std::string_view> names);
  // The names of a set, as the check gathers them.
  Names(const std::set<std::string>& names);  // NOLINT: a set is a set of names

  void insert(std::string_view name);
  bool count(std::string_view name) const { return First(name).has_value(); }
  // The place, among all inserts from 0, of the first insert of `name`.
  std::optional<std::size_t> First(std::string_view name) const;
  bool empty() const { return names_.empty(); }

 private:
  void Index() const;

  PackedNames names_;
  // Rebuilt at the first lookup after an insert.
  mutable NameIndex index_;
  mutable bool indexed_ = false;
  // One bit for each hash of a name in the set, about eight bits a name:
  // most names asked for (every user record of a run against its short
  // lists) are in no list, and are told so without a search.
  mutable std::vector<std::uint64_t> seen_;
};

}  // namespace tw
