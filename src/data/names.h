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
  std::string_view operator[](std::size_t i) const;
  std::size_t size() const { return lengths_.size(); }
  bool empty() const { return lengths_.empty(); }

 private:
  std::vector<std::string> blocks_;
  BlockVector<std::uint32_t> begins_;
  BlockVector<std::uint8_t> lengths_;
};

// The names lie back to back in blocks, with a sorted index beside them:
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
  // By name, then by place; rebuilt after an insert.
  mutable std::vector<std::uint32_t> order_;
  // One bit for each hash of a name in the set, about eight bits a name:
  // most names asked for (every user record of a run against its short
  // lists) are in no list, and are told so without a search.
  mutable std::vector<std::uint64_t> seen_;
};

}  // namespace tw
