/*
 * Builds a snapshot row from an archive file by checking its content first, then its name, then
 * its size, and filling the fields from the verified manifest. It also updates the folder name
 * shown while a recovery scans.
 */
#include "moor-desktop/recovery/found_archive.h"

#include "moor-core/json/reader.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-desktop/archive_settings/archive_folder.h"

namespace moor::desktop {

Result<FoundArchive> inspect_found_archive(const std::filesystem::path& archive) {
  Manifest manifest =
      TRY(snapshot::check_snapshot_archive(archive, nullptr, std::nullopt, source::archive_check_table())).manifest;
  const std::string stem = archive.stem().native();
  // The stem drops just the last extension: "x.tar" is compared as "x", but "x.tar.gz" as "x.tar".
  // This must come before the id is moved out of the manifest below.
  if (!json::is_valid_utf8(stem) || stem != manifest.id) return Error(texts::kArchiveUuidDoesNotMatchItsManifest);
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(archive, ec);
  if (ec) return Error::from_errno(ec.value());
  FoundArchive found;
  found.id = std::move(manifest.id);
  found.profile_id = std::move(manifest.profile_id);
  found.created_at = manifest.created_at;
  found.bytes = bytes;
  found.file_count = manifest.files.size();
  found.excluded = manifest.excluded.size();
  found.web = std::move(manifest.web);
  found.database = std::move(manifest.database);
  // The UTF-8 check covered the file name alone; the folders above it may hold other bytes.
  found.path = lossy_utf8(archive.native());
  found.pinned = false;
  found.base_id = std::move(manifest.base_id);
  return found;
}

void set_recovery_progress_path(Guarded<RecoveryStatus>& status, const std::filesystem::path& folder) {
  auto guard = status.lock();
  if (!guard) return;
  (*guard)->scanning_folder = lossy_utf8(folder.native());
}

}  // namespace moor::desktop
