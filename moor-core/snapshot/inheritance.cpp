/*
 * Matches files to base members by path and size, then accumulates the inherited ones.
 */
#include "moor-core/snapshot/inheritance.h"

namespace moor::snapshot {

const ArchiveMember* Inheritance::candidate(const std::string& path, std::uint64_t size) const {
  if (path == kS3IndexPath) return nullptr;
  const auto found = m_base.find(path);
  if (found == m_base.end() || found->second.size != size) return nullptr;
  // Points into the base map itself, valid while that entry exists.
  return &found->second;
}

void Inheritance::inherit(const std::string& path, std::uint64_t size) {
  m_paths.insert(path);
  // Sticky: empty files alone leave it false.
  m_saves_data = m_saves_data || size > 0;
}

}  // namespace moor::snapshot
