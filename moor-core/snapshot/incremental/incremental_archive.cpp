/*
 * Decides whether an archive can carry an incremental one: its id becomes a path, then the file
 * there is read and its manifest compared. An empty optional means no usable base, while an error
 * is passed to the caller.
 */
#include "moor-core/snapshot/incremental/incremental_archive.h"

#include <sys/stat.h>

#include <optional>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;

// The base read and checked, or none when it cannot serve (then the full
// archive is kept, without a message).
Result<std::optional<ArchiveContents>> usable_base(const fs::path& base_path, std::string_view base_id,
                                                   std::string_view profile_id,
                                                   const StoredKind<SourceKind>& source_kind,
                                                   const ArchiveCheckTable& checks) {
  struct stat st {};
  // lstat does not follow a link, so a symbolic link fails S_ISREG even when it points to a good
  // archive.
  if (::lstat(base_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<ArchiveContents>();
  Result<ArchiveContents> base = read_snapshot_archive(base_path, nullptr, std::nullopt, base_id, 0, checks);
  if (!base) {
    // Without this test a read that failed because the job was cancelled would pass for an
    // unusable base.
    if (current_token_is_cancelled()) return Error::cancelled();
    return std::optional<ArchiveContents>();
  }
  const Manifest& theirs = base->manifest;
  // A base of depth 7 can be read without error yet is turned down here, since an archive on it
  // would have depth 8.
  if (base->depth > kMaxBaseDepth || theirs.id != base_id || theirs.profile_id != profile_id ||
      theirs.source_kind != source_kind) {
    return std::optional<ArchiveContents>();
  }
  return std::optional<ArchiveContents>(std::move(base).value());
}

}  // namespace

Result<std::optional<ArchiveContents>> read_incremental_base(const fs::path& archive_folder, std::string_view base_id,
                                                             std::string_view profile_id,
                                                             const StoredKind<SourceKind>& source_kind,
                                                             const ArchiveCheckTable& checks) {
  const fs::path base_path = TRY(dependency_archive_path(archive_folder, base_id));
  return usable_base(base_path, base_id, profile_id, source_kind, checks);
}

}  // namespace moor::snapshot
