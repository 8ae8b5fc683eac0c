#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "moor-core/crypto/sha256.h"

namespace moor::snapshot {

// The archive paths already written to one archive, so that a second entry
// of the same path is refused. A path is kept as the first 128 bits of its
// SHA-256 in an open table, 16 bytes a path instead of the path itself: two
// different paths agree there only through a collision of SHA-256, which
// nobody can make. One thread at a time.
class WrittenPaths {
 public:
  // Adds the path; false when it was added before.
  bool add(std::string_view path);

 private:
  using Key = std::array<std::uint64_t, 2>;  // all zero: an empty slot

  void insert(const Key& key);  // into a table with room, not holding it
  void grow();

  crypto::Sha256 m_hasher;
  std::vector<Key> m_slots;
  std::size_t m_used = 0;
};

}  // namespace moor::snapshot
