/*
 * Counts index files in one pass and stops at the first path that is neither the index nor an
 * object path.
 */
#include "moor-core/kubernetes/archive_checks.h"

#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/records/kubernetes_index.h"

namespace moor::kubernetes {

Result<void> check_kubernetes_archive_files(std::span<const FileRecord> files) {
  const Error invalid{std::string(kInvalidArchiveContents)};
  // Together with the single index required below, this guarantees at least one object file.
  if (files.size() < 2) return invalid;
  std::size_t indexes = 0;
  for (const FileRecord& file : files) {
    if (file.path == kIndexFileName) {
      ++indexes;
    } else if (!is_kubernetes_object_path(file.path)) {
      return invalid;
    }
  }
  if (indexes != 1) return invalid;
  return ok();
}

}  // namespace moor::kubernetes
