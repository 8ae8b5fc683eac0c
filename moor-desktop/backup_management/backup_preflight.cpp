#include "moor-desktop/backup_management/backup_preflight.h"

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"

namespace moor::desktop {

Result<ProjectRows> load_profile_with_credentials(sql::Connection& db, std::string_view project_id) {
  ProjectRows rows;
  rows.profile_json = TRY(db.query_optional<std::string>("SELECT json FROM profiles WHERE id=?1", project_id));
  rows.credentials = TRY(db.query_all<std::tuple<std::string, std::string>>(
      "SELECT service, account FROM profile_credentials WHERE profile_id=?1 ORDER BY service", project_id));
  return rows;
}

Result<std::int64_t> read_data_version(sql::Connection& db) {
  return db.query_one<std::int64_t>("PRAGMA data_version");
}

namespace preflight_detail {

Result<sql::Connection> open_preflight(DesktopCatalog& catalog) {
  TRY(check_cancelled());
  if (!catalog.recovery_inventory_loaded()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);
  return sql::Connection::open(catalog.data_folder() / "catalog.sqlite", sql::OpenMode::ReadOnly);
}

Result<std::filesystem::path> canonical_archive_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) {
    return Error::format(ErrorKind::Message, texts::kArchiveFolderIsUnavailableConnectDriveOrChoose,
                         {{"e", Error::from_errno(ec.value()).text()}});
  }
  return canonical;
}

Error local_source_refused() { return Error(texts::kLocalFolderConnectionsHaveBeenRemovedChooseNetwork); }
Error profile_not_found() { return Error(texts::kProfileNotFound); }
Error project_changed() { return Error(texts::kProjectChangedDuringBackupPreparationStartBackupAgain); }

}  // namespace preflight_detail
}  // namespace moor::desktop
