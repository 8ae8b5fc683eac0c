/*
 * Finds a snapshot's archive path in the catalog, resolves it on disk and hands the canonical path
 * to the file manager. The path is copied out of the catalog call before the disk is touched. The
 * file manager is reached only by a path that resolved to a regular file.
 */
#include "moor-desktop/backup_management/archive_reveal.h"

#include <optional>
#include <string>

#include "moor-core/texts/archive_texts.h"

namespace moor::desktop {

Result<void> reveal_archive_file(DesktopCatalog& catalog, std::string_view snapshot_id,
                                 const SnapshotPathReader& snapshot_path, platform::FileManager& file_manager) {
  Result<std::filesystem::path> listed =
      catalog.with_connection([&](sql::Connection& db) -> Result<std::filesystem::path> {
        std::optional<std::string> json =
            TRY(db.query_optional<std::string>("SELECT json FROM snapshots WHERE id=?1", snapshot_id));
        if (!json) return Error(texts::kArchiveNotFoundInBackups);
        return snapshot_path(*json);
      });
  const std::filesystem::path path = TRY(std::move(listed));

  // The file system checks run without the lock.
  std::error_code ec;
  // Fails for a missing file as well as for a broken link or a folder that cannot be reached, so
  // these share one text.
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return Error(texts::kArchiveFileNotFoundItMayHaveMoved);
  // A failed check also gives false, so ec needs no look of its own.
  if (!std::filesystem::is_regular_file(canonical, ec)) return Error(texts::kArchivePathDoesNotPointToFile);

  Result<void> shown = file_manager.show_file(canonical);
  if (!shown) return Error(texts::kCouldNotShowArchiveInFileExplorer).set_cause(std::move(shown).error());
  return ok();
}

}  // namespace moor::desktop
