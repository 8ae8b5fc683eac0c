/*
 * Deletes a project in steps that run under one catalog connection: list its archives, inspect
 * them all, delete them in passes, drop the HTTP checkpoint, then remove files, secrets and rows
 * that belong to the profile. Archives go one at a time, outside the final transaction, and the
 * profile row goes only in that transaction. A run that fails earlier thus leaves the project in
 * the catalog, and the next run lists just the archives that are left.
 */
#include "moor-desktop/deletion/project_deletion.h"

#include <vector>

#include "moor-core/json/uuid.h"
#include "moor-core/records/job.h"
#include "moor-core/snapshot/archive_file_name.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "moor-desktop/deletion/archive_deletion.h"
#include "moor-desktop/profiles/attachment_files.h"
#include "moor-desktop/recovery/job_leftovers.h"

namespace moor::desktop {
namespace {

// An archive to delete, from either source. For one the catalog never recorded, `id` is the id of
// the backup job that wrote it.
struct ListedArchive {
  std::string id;
  std::filesystem::path path;
};

// Newest first normally puts an incremental archive ahead of its base, so one pass is often
// enough. The order only saves passes; the deferral in delete_listed_archives handles any other.
constexpr std::string_view kRecordedArchives =
    "SELECT id, json_extract(json,'$.path') FROM snapshots WHERE json_extract(json,'$.profile_id')=?1\n"
    "ORDER BY created_at DESC";

// Leaving out ids in deleted_snapshots keeps archives that an earlier, partly failed run removed
// from being listed again.
constexpr std::string_view kUnrecordedJobs =
    "SELECT json FROM jobs WHERE json_extract(json,'$.profile_id')=?1\n"
    "AND json_extract(json,'$.kind')='backup' AND json_extract(json,'$.status')<>'stopped'\n"
    "AND id NOT IN (SELECT id FROM snapshots) AND id NOT IN (SELECT id FROM deleted_snapshots)";

// Recorded archives are listed even when their file is absent, because their rows still have to
// go. Job archives are listed only when the file is present, as there is no row to remove for
// them.
Result<std::vector<ListedArchive>> collect_project_archives(sql::Connection& db,
                                                            const std::filesystem::path& data_folder,
                                                            std::string_view profile_id) {
  std::vector<ListedArchive> list;
  auto on_snapshot = [&](const sql::Row& row) -> Result<void> {
    auto [id, path] = TRY((row.as<std::tuple<std::string, std::string>>()));
    list.push_back({std::move(id), std::filesystem::path(path)});
    return ok();
  };
  TRY(db.for_each_row(kRecordedArchives, on_snapshot, profile_id));
  std::vector<Job> jobs;
  auto on_job = [&](const sql::Row& row) -> Result<void> {
    const std::string document = TRY(row.as<std::string>());
    jobs.push_back(TRY(decode_job(document)));
    return ok();
  };
  TRY(db.for_each_row(kUnrecordedJobs, on_job, profile_id));
  for (const Job& job : jobs) {
    // The id becomes the file name of the path checked below, so a job whose id is not a UUID is
    // passed over.
    if (!Uuid::parse(job.id)) continue;
    std::filesystem::path path = snapshot::archive_file_path(job_archive_folder(data_folder, job), job.id);
    if (TRY(check_archive_file_path(path)) == ArchiveFilePresence::Present) list.push_back({job.id, std::move(path)});
  }
  return list;
}

// Deletes in passes until nothing is pending. If 'a' is the base of 'b' and the list is a, b, the
// first pass defers 'a' and deletes 'b', and the second deletes 'a'.
Result<void> delete_listed_archives(sql::Connection& db, std::vector<ListedArchive> pending,
                                    std::string_view profile_id) {
  std::size_t deleted = 0;
  // Wraps a failure with the number of archives deleted up to that point, since those are not
  // brought back.
  auto partly = [&](Error cause) {
    return Error::format(ErrorKind::Message, texts::kCouldNotDeleteEveryArchiveForThisProject,
                         {std::to_string(deleted)})
        .set_cause(std::move(cause));
  };
  while (!pending.empty()) {
    std::vector<ListedArchive> deferred;
    for (ListedArchive& archive : pending) {
      if (TRY(archive_has_dependants(db, archive.id))) {
        deferred.push_back(std::move(archive));
        continue;
      }
      // Inspects again although delete_project has already done so, because the removal needs a
      // current identity to compare the file with. An absent file gives an empty identity, which
      // is passed on as it is.
      auto identity = inspect_archive_before_delete(archive.path, archive.id, profile_id);
      if (!identity) return partly(std::move(identity).error());
      if (auto removed = commit_archive_removal(db, archive.id, archive.path, *identity); !removed) {
        return partly(std::move(removed).error());
      }
      ++deleted;
    }
    // A pass that deleted nothing would repeat forever, so something outside the list must need
    // these archives. Moving entries out leaves the size of `pending` unchanged, which keeps the
    // comparison valid.
    if (deferred.size() == pending.size()) return Error(texts::kAnotherBackupDependsOnThisArchive);
    pending = std::move(deferred);
  }
  return ok();
}

// Reduces the profile to the facts that decide which legacy secret services to look in. Without a
// database, the database fields keep their defaults.
ProjectSecretLayout secret_layout(const Profile& profile) {
  ProjectSecretLayout layout;
  layout.source_kind = profile.source.kind;
  layout.source_key_authentication = profile.source.auth.method == SshAuthMethod::Key;
  if (profile.database) {
    layout.has_database = true;
    layout.database_transport = profile.database->transport;
    layout.database_reuses_source_ssh = profile.database->use_source_ssh;
    layout.database_ssh_key_authentication = profile.database->ssh.auth.method == SshAuthMethod::Key;
  }
  return layout;
}

// Attachments and secrets come before the rows, so a failure there returns while the profile is
// still recorded. The transaction covers the database only: entries already removed from the
// credential store do not return with a rollback.
Result<void> delete_project_rows(sql::Connection& db, platform::CredentialStore& store,
                                 const std::filesystem::path& data_folder, const Profile& profile) {
  return db.transaction([&]() -> Result<void> {
    if (auto removed = delete_project_attachments(db, data_folder, profile.id); !removed) {
      return Error(texts::kCouldNotRemoveProjectsImportedFiles).set_cause(std::move(removed).error());
    }
    if (auto removed = delete_profile_secrets(db, store, profile.id, legacy_secret_services(secret_layout(profile)));
        !removed) {
      return Error(texts::kCouldNotRemoveProjectsPasswordsFromSystemCredential).set_cause(std::move(removed).error());
    }
    // OR IGNORE lets a tombstone that already exists pass without an error.
    TRY(db.execute("INSERT OR IGNORE INTO deleted_profiles(id) VALUES(?1)", profile.id));
    TRY(db.execute("DELETE FROM profiles WHERE id=?1", profile.id));
    TRY(db.execute("DELETE FROM backup_schedules WHERE profile_id=?1", profile.id));
    TRY(db.execute("DELETE FROM backup_policies WHERE profile_id=?1", profile.id));
    return ok();
  });
}

}  // namespace

// The permit is held until the function returns, so it also covers closing the parked session. The
// connection is held only for delete_under_lock.
Result<void> delete_project(DesktopCatalog& catalog, platform::CredentialStore& store, std::string_view profile_id) {
  auto permit = catalog.operation_permit().try_take();
  if (!permit) return Error(texts::kWaitForCurrentOperationToFinish);
  if (!catalog.recovery_finished()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);
  const std::filesystem::path& data_folder = catalog.data_folder();
  auto delete_under_lock = [&](sql::Connection& db) -> Result<void> {
    const std::optional<Profile> profile = TRY(load_profile(db, profile_id));
    if (!profile) return Error(texts::kProjectNotFound);
    std::vector<ListedArchive> archives = TRY(collect_project_archives(db, data_folder, profile->id));
    // Every file is proved to be this project's archive before the first goes.
    for (const ListedArchive& archive : archives) {
      // The identity is dropped at once, which closes the file again. Only a failure matters in
      // this loop.
      TRY(inspect_archive_before_delete(archive.path, archive.id, profile->id));
    }
    TRY(delete_listed_archives(db, std::move(archives), profile->id));
    TRY(remove_http_checkpoint(http_checkpoint_path(data_folder, profile->id)));
    return delete_project_rows(db, store, data_folder, *profile);
  };
  TRY(catalog.with_connection(delete_under_lock));
  // A session kept for the project's next backup goes with it (closed here,
  // after the catalog was released); a poisoned slot is left alone.
  std::optional<ParkedSession> parked;
  if (auto slot = catalog.parked_session().lock(); slot) {
    std::optional<ParkedSession>& held = **slot;
    if (held && held->project_id == profile_id) {
      parked = std::move(held);
      // Moving from an optional leaves it engaged with a moved-from value, so the slot must be
      // emptied explicitly.
      held.reset();
    }
  }
  // The lock on the slot ended with the block above, so closing the session does not hold it.
  parked.reset();
  return ok();
}

}  // namespace moor::desktop
