#pragma once

// The archive paths of one read, and the folders they imply, so that a path
// that is a file in one entry and a folder of another ("a" and "a/b") is
// refused: no file system holds both, so such an archive could be verified
// but never restored. Our writer never makes one; archives from elsewhere may.
//
// Cost: linear in the length of each path added (the hash of every folder is
// made from the one before it, and the walk up stops at the first folder
// already known), so hostile deep paths stay cheap.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "moor-core/base/result.h"
#include "moor-core/records/archive_summaries.h"

namespace moor::snapshot {

class FolderClashCheck {
 public:
  // Adds the path of a file; returns the path that is both a file and a
  // folder when it clashes with a path added before. (A path added twice is
  // no clash: duplicates have their own refusal.)
  std::optional<std::string> add(std::string_view path);

 private:
  struct Key {
    std::string_view text;
    std::uint64_t hash = 0;
    friend bool operator==(const Key& a, const Key& b) { return a.text == b.text; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return static_cast<std::size_t>(key.hash); }
  };

  std::deque<std::string> m_paths;  // the keys point into these
  std::unordered_set<Key, KeyHash> m_files;
  std::unordered_set<Key, KeyHash> m_folders;
};

// "Archive path is both a file and a folder: " + path (English in both
// interface languages, like the reader's other refusals).
[[nodiscard]] Error folder_clash_error(std::string_view path);

// The files of a whole snapshot, its inherited ones included, in order: the
// first clash as folder_clash_error.
Result<void> check_folder_clashes(std::span<const FileRecord> files);

}  // namespace moor::snapshot
