#include "moor-core/snapshot/folder_clash.h"

#include <vector>

#include "moor-core/base/utf8.h"

namespace moor::snapshot {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

}  // namespace

std::optional<std::string> FolderClashCheck::add(std::string_view path) {
  // Every folder of the path, outermost first, each with the hash of its text.
  std::vector<Key> folders;
  std::uint64_t hash = kFnvOffset;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/') folders.push_back(Key{path.substr(0, i), hash});
    hash = (hash ^ static_cast<unsigned char>(path[i])) * kFnvPrime;
  }
  if (m_folders.contains(Key{path, hash})) return std::string(path);
  // A known folder's own folders are known too, and no known folder is a
  // file: the walk up ends there.
  std::size_t known = folders.size();
  for (; known > 0; --known) {
    const Key& folder = folders[known - 1];
    if (m_folders.contains(folder)) break;
    if (m_files.contains(folder)) return std::string(folder.text);
  }
  const std::string_view stored = m_paths.emplace_back(path);
  for (std::size_t k = known; k < folders.size(); ++k) {
    m_folders.insert(Key{stored.substr(0, folders[k].text.size()), folders[k].hash});
  }
  m_files.insert(Key{stored, hash});
  return std::nullopt;
}

Error folder_clash_error(std::string_view path) {
  return Error(ErrorKind::InvalidData, "Archive path is both a file and a folder: " + shown_name(path));
}

Result<void> check_folder_clashes(std::span<const FileRecord> files) {
  FolderClashCheck folders;
  for (const FileRecord& record : files) {
    if (auto clash = folders.add(record.path)) return folder_clash_error(*clash);
  }
  return ok();
}

}  // namespace moor::snapshot
