#include "moor-desktop/prototype_import/prototype_import.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "moor-core/records/job.h"
#include "moor-core/records/profile.h"
#include "moor-core/storage/staged_file.h"
#include "moor-desktop/archive_settings/archive_folder.h"

namespace moor::desktop {
namespace {

Result<bool> file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  bool found = std::filesystem::exists(path, ec);
  if (ec) return Error::from_errno(ec.value());
  return found;
}

// One prototype `projects` row as a project.
Profile convert_prototype_project(std::string id, std::string name, std::string url) {
  Profile profile;
  profile.id = std::move(id);
  profile.name = std::move(name);
  profile.source.kind = SourceKind::Http;
  profile.source.root = std::move(url);
  return profile;
}

// One prototype `jobs` row as a backup job.
Job convert_prototype_job(std::string id, std::string project_id, std::uint64_t started, std::string status,
                          std::optional<std::string> error, const std::filesystem::path& archive_folder) {
  Job job;
  job.id = std::move(id);
  job.kind = JobKind::Backup;
  job.profile_id = std::move(project_id);
  job.status = StoredKind<JobStatus>::parse(status);
  if (job.status == JobStatus::Completed) job.status = JobStatus::Running;
  job.started_at = started;
  job.error = std::move(error);
  job.archive_dir = archive_folder;
  return job;
}

Result<void> copy_prototype_rows(sql::Connection& db, const std::filesystem::path& prototype_file,
                                 const std::filesystem::path& archive_folder) {
  sql::Connection prototype = TRY(sql::Connection::open(prototype_file, sql::OpenMode::ReadOnly));
  Result<void> projects = prototype.for_each_row(
      "SELECT id,name,url FROM projects ORDER BY rowid", [&](const sql::Row& row) -> Result<void> {
        std::string id = TRY(row.get<std::string>(0));
        std::string name = TRY(row.get<std::string>(1));
        std::string url = TRY(row.get<std::string>(2));
        Profile profile = convert_prototype_project(std::move(id), std::move(name), std::move(url));
        std::string json = TRY(write_profile_json(profile));
        TRY(db.execute("INSERT OR IGNORE INTO profiles(id,json) VALUES(?1,?2)", profile.id, json));
        return ok();
      });
  if (!projects) return projects;
  return prototype.for_each_row("SELECT id,project_id,started,status,error FROM jobs ORDER BY rowid",
                                [&](const sql::Row& row) -> Result<void> {
                                  std::string id = TRY(row.get<std::string>(0));
                                  std::string project_id = TRY(row.get<std::string>(1));
                                  std::uint64_t started = TRY(row.get<std::uint64_t>(2));
                                  std::string status = TRY(row.get<std::string>(3));
                                  std::optional<std::string> error = TRY(row.get<std::optional<std::string>>(4));
                                  Job job =
                                      convert_prototype_job(std::move(id), std::move(project_id), started,
                                                            std::move(status), std::move(error), archive_folder);
                                  std::string json = TRY(encode_job(job));
                                  TRY(db.execute("INSERT OR IGNORE INTO jobs(id,json) VALUES(?1,?2)", job.id, json));
                                  return ok();
                                });
}

// Leaves kPrototypeImportedName in the data folder, flushed to disk, so an
// empty catalog file found later is not taken for a first start that has
// the prototype still to import. Also written when the catalog says the
// import was done before: after a stop between the commit and this file,
// and for a data folder imported before the file existed.
void remember_import(const std::filesystem::path& folder) {
  const std::filesystem::path marker = folder / kPrototypeImportedName;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(marker, ec))) return;
  // Best effort: the catalog itself holds the import's record, so a full
  // disk must not keep the window from opening; the next opening tries again.
  (void)storage::write_new_file_synced(marker, "The prototype's catalog vorn-catalog.sqlite was imported.\n", true);
}

}  // namespace

Result<void> import_prototype_catalog(DesktopCatalog& catalog) {
  const std::filesystem::path folder = catalog.data_folder();
  const std::filesystem::path prototype_file = folder / kPrototypeCatalogName;
  if (!TRY(file_exists(prototype_file))) return ok();
  Result<void> imported = catalog.with_connection([&](sql::Connection& db) -> Result<void> {
    sql::Transaction tx = TRY(db.begin());
    std::int64_t marked =
        TRY(db.execute("INSERT OR IGNORE INTO settings(key,value) VALUES('vorn_prototype_migrated','1')"));
    // Imported before: the transaction rolls back when tx is dropped.
    if (marked == 0) return ok();
    TRY(copy_prototype_rows(db, prototype_file, default_archive_folder(folder)));
    return tx.commit();
  });
  if (!imported) return imported;
  remember_import(folder);
  return ok();
}

}  // namespace moor::desktop
