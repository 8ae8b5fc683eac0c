/*
 * Deletes a recorded archive, its catalog row and its file, while keeping the two in step. A
 * user's request enters through delete_archive_guarded, which takes the permit and the connection
 * and passes on to delete_archive. That refuses a needed archive, inspects the file, and hands the
 * resulting identity to commit_archive_removal, which acts only on that same file.
 */
#include "moor-desktop/deletion/archive_deletion.h"

#include <unistd.h>
#include <cerrno>

#include "moor-core/base/utf8.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/job.h"
#include "moor-core/records/snapshot.h"
#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kRecordedDependant =
    "SELECT EXISTS(SELECT 1 FROM snapshots WHERE json_extract(json,'$.base_id')=?1)";

// Finds backups whose job named this base but which have no snapshot row. The tombstone test
// leaves out archives that were deleted on purpose, whose jobs may still name the base.
constexpr std::string_view kUnrecordedDependants =
    "SELECT json FROM jobs WHERE json_extract(json,'$.incremental_base')=?1\n"
    "AND id NOT IN (SELECT id FROM snapshots) AND id NOT IN (SELECT id FROM deleted_snapshots)";

// The link itself is tested, not its target, so a dangling link counts as existing. A missing file
// is an answer, while other errors are returned: a file that cannot be tested must not pass for
// absent.
Result<bool> file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  if (ec && ec != std::errc::no_such_file_or_directory) return Error::from_errno(ec.value());
  return exists;
}

}  // namespace

Result<bool> archive_has_dependants(sql::Connection& db, std::string_view archive_id) {
  if (TRY(db.query_one<bool>(kRecordedDependant, archive_id))) return true;
  bool found = false;
  auto on_row = [&](const sql::Row& row) -> Result<void> {
    // Once one dependant is known, the remaining rows are neither decoded nor looked up on disk.
    if (found) return ok();
    const std::string document = TRY(row.as<std::string>());
    const Job job = TRY(decode_job(document));
    if (!Uuid::parse(job.id) || !job.archive_dir) return ok();
    found = TRY(file_exists(snapshot::archive_file_path(*job.archive_dir, job.id)));
    return ok();
  };
  TRY(db.for_each_row(kUnrecordedDependants, on_row, archive_id));
  return found;
}

Result<void> commit_archive_removal(sql::Connection& db, std::string_view archive_id,
                                    const std::filesystem::path& path,
                                    const std::optional<ArchiveFileIdentity>& identity) {
  // The rows change first and the file goes last, because a rollback can restore rows but not an
  // unlinked file.
  return db.transaction([&]() -> Result<void> {
    TRY(db.execute("INSERT OR IGNORE INTO deleted_snapshots(id) VALUES(?1)", archive_id));
    TRY(db.execute("DELETE FROM snapshots WHERE id=?1", archive_id));
    if (TRY(check_archive_file_path(path)) == ArchiveFilePresence::Absent) return ok();
    // No identity means the file was absent at inspection, so a file present now appeared since
    // and is left alone.
    if (!identity || !is_same_file(path, *identity)) {
      return Error::format(ErrorKind::Message, texts::kCouldNotVerifyWhichProjectOwnsArchive,
                           {utf8_lossy(path.native())});
    }
    // ENOENT means the file vanished after the check, which is the state wanted, so the rows are
    // still committed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Error::format(ErrorKind::Message, texts::kCouldNotDeleteArchive, {utf8_lossy(path.native())})
          .set_cause(Error::from_errno(errno));
    }
    return ok();
  });
}

Result<void> delete_archive(sql::Connection& db, std::string_view archive_id) {
  if (TRY(archive_has_dependants(db, archive_id))) return Error(texts::kAnotherBackupDependsOnThisArchive);
  auto document = TRY(db.query_optional<std::string>("SELECT json FROM snapshots WHERE id=?1", archive_id));
  if (!document) return Error(texts::kArchiveNotFoundInBackups);
  const Snapshot snapshot = TRY(decode_snapshot(*document));
  const std::filesystem::path path(snapshot.path);
  // The identity holds the file open and must live until commit_archive_removal has compared it
  // with the path.
  std::optional<ArchiveFileIdentity> identity =
      TRY(inspect_archive_before_delete(path, archive_id, snapshot.profile_id));
  // The project's connection type stays locked once it had an archive, also
  // after the last one is gone; stored before (and apart from) the removal.
  if (auto profile = TRY(load_profile(db, snapshot.profile_id));
      profile && source::source_kind_row(profile->source.kind).locks_after_first_archive) {
    TRY(lock_connection_type(db, profile->id, profile->source.kind));
  }
  return commit_archive_removal(db, archive_id, path, identity);
}

Result<void> delete_archive_guarded(DesktopCatalog& catalog, std::string_view archive_id) {
  // The permit is a local, so it is held until the deletion has returned.
  auto permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kWaitForCurrentOperationToFinish);
  if (!catalog.recovery_finished()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);
  return catalog.with_connection([&](sql::Connection& db) { return delete_archive(db, archive_id); });
}

}  // namespace moor::desktop
