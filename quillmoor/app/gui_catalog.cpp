#include "quillmoor/app/gui_catalog.h"

#include <system_error>

#include "moor-core/platform/file_lock.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/app_texts.h"
#include "moor-desktop/archive_settings/archive_folder.h"

namespace quillmoor {
namespace {

moor::Result<bool> file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  bool found = std::filesystem::exists(path, ec);
  if (ec) return moor::Error::from_errno(ec.value());
  return found;
}

moor::Result<void> copy_prototype_rows(moor::desktop::sql::Connection& db, const std::filesystem::path& prototype_file,
                                       const std::filesystem::path& archive_folder) {
  moor::desktop::sql::Connection prototype = TRY(moor::desktop::sql::Connection::open(prototype_file, moor::desktop::sql::OpenMode::ReadOnly));
  moor::Result<void> projects = prototype.for_each_row("SELECT id,name,url FROM projects ORDER BY rowid",
                             [&](const moor::desktop::sql::Row& row) -> moor::Result<void> {
                               std::string id = TRY(row.get<std::string>(0));
                               std::string name = TRY(row.get<std::string>(1));
                               std::string url = TRY(row.get<std::string>(2));
                               moor::Profile profile =
                                   convert_prototype_project(std::move(id), std::move(name), std::move(url));
                               std::string json = TRY(moor::write_profile_json(profile));
                               TRY(db.execute("INSERT OR IGNORE INTO profiles(id,json) VALUES(?1,?2)", profile.id,
                                              json));
                               return moor::ok();
                             });
  if (!projects) return projects;
  return prototype.for_each_row(
      "SELECT id,project_id,started,status,error FROM jobs ORDER BY rowid",
      [&](const moor::desktop::sql::Row& row) -> moor::Result<void> {
        std::string id = TRY(row.get<std::string>(0));
        std::string project_id = TRY(row.get<std::string>(1));
        std::uint64_t started = TRY(row.get<std::uint64_t>(2));
        std::string status = TRY(row.get<std::string>(3));
        std::optional<std::string> error = TRY(row.get<std::optional<std::string>>(4));
        moor::Job job = convert_prototype_job(std::move(id), std::move(project_id), started, std::move(status),
                                              std::move(error), archive_folder);
        std::string json = TRY(moor::encode_job(job));
        TRY(db.execute("INSERT OR IGNORE INTO jobs(id,json) VALUES(?1,?2)", job.id, json));
        return moor::ok();
      });
}

}  // namespace

moor::Profile convert_prototype_project(std::string id, std::string name, std::string url) {
  moor::Profile profile;
  profile.id = std::move(id);
  profile.name = std::move(name);
  profile.source.kind = moor::SourceKind::Http;
  profile.source.root = std::move(url);
  return profile;
}

moor::Job convert_prototype_job(std::string id, std::string project_id, std::uint64_t started, std::string status,
                                std::optional<std::string> error, const std::filesystem::path& archive_folder) {
  moor::Job job;
  job.id = std::move(id);
  job.kind = moor::JobKind::Backup;
  job.profile_id = std::move(project_id);
  job.status = moor::StoredKind<moor::JobStatus>::parse(status);
  if (job.status == moor::JobStatus::Completed) job.status = moor::JobStatus::Running;
  job.started_at = started;
  job.error = std::move(error);
  job.archive_dir = archive_folder;
  return job;
}

moor::Result<void> import_prototype_catalog(moor::desktop::DesktopCatalog& catalog) {
  const std::filesystem::path folder = catalog.data_folder();
  const std::filesystem::path prototype_file = folder / kPrototypeCatalogName;
  if (!TRY(file_exists(prototype_file))) return moor::ok();
  return catalog.with_connection([&](moor::desktop::sql::Connection& db) -> moor::Result<void> {
    moor::desktop::sql::Transaction tx = TRY(db.begin());
    std::int64_t marked =
        TRY(db.execute("INSERT OR IGNORE INTO settings(key,value) VALUES('vorn_prototype_migrated','1')"));
    // Imported before: the transaction rolls back when tx is dropped.
    if (marked == 0) return moor::ok();
    TRY(copy_prototype_rows(db, prototype_file, moor::desktop::default_archive_folder(folder)));
    return tx.commit();
  });
}

moor::Result<GuiCatalog> open_gui_catalog(const std::filesystem::path& data_folder) {
  TRY(moor::storage::ensure_not_symlink(data_folder));
  auto lock = std::make_shared<moor::platform::FileHandle>(
      TRY(moor::platform::open_lock_file(data_folder / kGuiLockFileName)));
  moor::Result<void> locked = moor::platform::try_lock_exclusive(*lock);
  if (!locked) return locked.error().context(moor::texts::kAnotherInstanceOfDorbiIsUsingThisCatalog);
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog = TRY(moor::desktop::open_desktop_catalog(data_folder));
  TRY(import_prototype_catalog(*catalog));
  return GuiCatalog{std::move(catalog), std::move(lock)};
}

std::string display_path(std::string_view path) {
  constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";
  constexpr std::string_view kVerbatim = "\\\\?\\";
  if (path.starts_with(kVerbatimUnc)) return "\\\\" + std::string(path.substr(kVerbatimUnc.size()));
  std::string_view rest = path;
  if (path.starts_with(kVerbatim)) {
    if (path.size() - kVerbatim.size() < 3) return std::string(path);
    rest = path.substr(kVerbatim.size());
  }
  if (rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\') {
    char drive = rest[0];
    if (drive >= 'a' && drive <= 'z') {
      std::string out(rest);
      out[0] = static_cast<char>(drive - 'a' + 'A');
      return out;
    }
    if (drive >= 'A' && drive <= 'Z') return std::string(rest);
  }
  return std::string(path);
}

}  // namespace quillmoor
