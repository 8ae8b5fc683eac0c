#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "moor-core/snapshot/archive_entries.h"

namespace moor::snapshot {

// What the copy of an incremental archive decides per file: a file whose
// path the verified base holds with the same size is hashed as it is
// written, and taken back out of the archive when its SHA-256 is the base's
// too (the modification time is not compared); "s3-index.jsonl" describes
// the whole snapshot and is always stored. The base's files must outlive
// this. Job thread only.
class Inheritance {
 public:
  explicit Inheritance(const std::unordered_map<std::string, ArchiveMember>& base_files) : m_base(base_files) {}

  // The base's member that the file may be inherited from, or null.
  [[nodiscard]] const ArchiveMember* candidate(const std::string& path, std::uint64_t size) const;
  // Whether the data just written for a candidate is the base's.
  [[nodiscard]] static bool same_data(const ArchiveMember& candidate, std::string_view sha256_hex) {
    return candidate.sha256 == sha256_hex;
  }
  // Records an inherited file (its entry was taken back).
  void inherit(const std::string& path, std::uint64_t size);

  // The inherited paths so far.
  [[nodiscard]] const std::set<std::string>& paths() const { return m_paths; }
  [[nodiscard]] std::set<std::string> take_paths() { return std::move(m_paths); }
  // Whether a file with data was inherited (else the full archive is kept).
  [[nodiscard]] bool saves_data() const { return m_saves_data; }

 private:
  const std::unordered_map<std::string, ArchiveMember>& m_base;
  std::set<std::string> m_paths;
  bool m_saves_data = false;
};

}  // namespace moor::snapshot
