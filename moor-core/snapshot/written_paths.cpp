#include "moor-core/snapshot/written_paths.h"

#include <cstring>

namespace moor::snapshot {
namespace {

constexpr std::size_t kFirstSlots = 1024;  // a power of two, as every size after it

}  // namespace

bool WrittenPaths::add(std::string_view path) {
  m_hasher.update(path);
  const crypto::Sha256Digest digest = m_hasher.finish();
  Key key{};
  std::memcpy(key.data(), digest.data(), sizeof key);
  if (key == Key{}) key[1] = 1;  // the one key that marks an empty slot
  // At most seven eighths full: a probe still ends within a few cache lines.
  if (8 * (m_used + 1) > 7 * m_slots.size()) grow();
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t at = key[0] & mask;; at = (at + 1) & mask) {
    if (m_slots[at] == key) return false;
    if (m_slots[at] == Key{}) {
      m_slots[at] = key;
      ++m_used;
      return true;
    }
  }
}

void WrittenPaths::insert(const Key& key) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t at = key[0] & mask;
  while (m_slots[at] != Key{}) at = (at + 1) & mask;
  m_slots[at] = key;
}

void WrittenPaths::grow() {
  std::vector<Key> old = std::move(m_slots);
  m_slots.assign(old.empty() ? kFirstSlots : 2 * old.size(), Key{});
  for (const Key& key : old) {
    if (key != Key{}) insert(key);
  }
}

}  // namespace moor::snapshot
