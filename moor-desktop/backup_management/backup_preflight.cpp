/*
 * Gathers a backup job's inputs from a database that other connections may change meanwhile, by
 * checking afterwards instead of holding a lock. Each attempt notes the connection's data_version,
 * reads the project and folder in one transaction, reads the secrets outside it, then compares the
 * version again. A changed version leads to a second look at the project's rows, and only a
 * difference there costs another attempt. PreflightStore supplies the decoded profile, folder and
 * secrets, so those readings can be replaced while the row comparison stays here.
 */
#include "moor-desktop/backup_management/backup_preflight.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

// A project's row and credential rows as read in one go: the text of its
// `profiles` row (or nothing) and its (service, account) pairs by service.
struct ProjectRows {
  std::optional<std::string> profile_json;
  std::vector<std::tuple<std::string, std::string>> credentials;
  // Compares the JSON as text and the credential pairs in order, so a row rewritten with the same
  // text counts as unchanged.
  bool operator==(const ProjectRows&) const = default;
};

Result<ProjectRows> load_project_rows(sql::Connection& db, std::string_view project_id) {
  ProjectRows rows;
  rows.profile_json = TRY(db.query_optional<std::string>("SELECT json FROM profiles WHERE id=?1", project_id));
  // The vectors are compared element by element, so a fixed order is needed: without ORDER BY the
  // same rows could come back in another order and look like a change.
  rows.credentials = TRY(db.query_all<std::tuple<std::string, std::string>>(
      "SELECT service, account FROM profile_credentials WHERE profile_id=?1 ORDER BY service", project_id));
  return rows;
}

// SQLite's `data_version` of this connection: it changes whenever another
// connection commits.
Result<std::int64_t> read_data_version(sql::Connection& db) {
  return db.query_one<std::int64_t>("PRAGMA data_version");
}

// Cancellation, the recovery gate and the read-only connection (steps that
// come before any read).
Result<sql::Connection> open_preflight(DesktopCatalog& catalog) {
  TRY(check_cancelled());
  if (!catalog.recovery_inventory_loaded()) return Error(texts::kWaitForDorbiToFinishCheckingIncompleteJobs);
  return sql::Connection::open(catalog.data_folder() / "catalog.sqlite", sql::OpenMode::ReadOnly);
}

Result<std::filesystem::path> canonical_archive_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Resolves links and "..", and fails when the path does not exist, which is how a missing folder
  // is noticed.
  std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec) {
    return Error::format(ErrorKind::Message, texts::kArchiveFolderIsUnavailableConnectDriveOrChoose,
                         {{"e", Error::from_errno(ec.value()).text()}});
  }
  return canonical;
}

// What one attempt read inside its transaction.
struct Reading {
  Profile profile;
  std::filesystem::path folder;
  ProjectRows rows;
};

Result<Reading> read_in_transaction(sql::Connection& db, DesktopCatalog& catalog, std::string_view project_id,
                                    PreflightStore& store) {
  sql::Transaction tx = TRY(db.begin());
  // Read in the same transaction as the decoded profile, so the rows compared later describe
  // exactly the profile that is handed over.
  ProjectRows rows = TRY(load_project_rows(db, project_id));
  std::optional<Profile> profile = TRY(store.load_profile(db, project_id));
  if (!profile) return Error(texts::kProfileNotFound);
  // A refusal here or below leaves through the caller's TRY and ends the preparation at once; only
  // a concurrent change leads to a retry.
  if (source::source_kind_row(profile->source.kind).backs_up_local_folder && !catalog.local_sources_admitted()) {
    return Error(texts::kLocalFolderConnectionsHaveBeenRemovedChooseNetwork);
  }
  TRY(require_confirmed_fingerprints(*profile));
  std::filesystem::path folder = TRY(store.archive_folder(db));
  TRY(tx.commit());
  return Reading{std::move(*profile), std::move(folder), std::move(rows)};
}

class CatalogPreflightStore final : public PreflightStore {
 public:
  CatalogPreflightStore(std::filesystem::path data_folder, std::shared_ptr<platform::CredentialStore> credentials)
      : m_data_folder(std::move(data_folder)), m_credentials(std::move(credentials)) {}

  Result<std::optional<Profile>> load_profile(sql::Connection& db, std::string_view project_id) override {
    // The namespace is spelled out because the plain name would find this member first and call
    // itself without end.
    return desktop::load_profile(db, project_id);
  }
  Result<std::filesystem::path> archive_folder(sql::Connection& db) override {
    return desktop::archive_folder(db, m_data_folder);
  }
  Result<BackupSecrets> read_secrets(sql::Connection& db, const Profile& profile) override {
    return read_backup_secrets(db, *m_credentials, profile);
  }

 private:
  std::filesystem::path m_data_folder;
  std::shared_ptr<platform::CredentialStore> m_credentials;
};

}  // namespace

std::unique_ptr<PreflightStore> catalog_preflight_store(std::filesystem::path data_folder,
                                                        std::shared_ptr<platform::CredentialStore> credentials) {
  return std::make_unique<CatalogPreflightStore>(std::move(data_folder), std::move(credentials));
}

Result<PreparedBackup> prepare_backup_inputs(UiLanguage language, DesktopCatalog& catalog,
                                             std::string_view project_id, PreflightStore& store) {
  UiLanguageScope scope(language);
  sql::Connection db = TRY(open_preflight(catalog));
  for (int attempt = 0; attempt < kPreflightAttempts; ++attempt) {
    // Must come before the transaction. A commit landing between the two then causes at worst a
    // needless comparison; with the version taken after the reading, such a commit would go
    // unnoticed.
    const std::int64_t first_version = TRY(read_data_version(db));
    Reading reading = TRY(read_in_transaction(db, catalog, project_id, store));
    Result<BackupSecrets> secrets = store.read_secrets(db, reading.profile);
    // Stands before any use of the secrets' result, so a cancel during that reading ends the
    // preparation whether the reading succeeded or failed.
    TRY(check_cancelled());
    bool consistent = TRY(read_data_version(db)) == first_version;
    if (!consistent) {
      // Someone committed: this reading still holds when the project's own
      // rows are what they were (the transaction is only read, then dropped).
      sql::Transaction tx = TRY(db.begin());
      // For example, a save of another project changes the version but leaves these rows equal, so
      // the reading is accepted without a new attempt.
      consistent = TRY(load_project_rows(db, project_id)) == reading.rows;
    }
    if (consistent) {
      // Resolved only for an accepted reading and outside any transaction; a failure here is final
      // and is not retried.
      std::filesystem::path canonical = TRY(canonical_archive_folder(reading.folder));
      return PreparedBackup{std::move(reading.profile), std::move(canonical), std::move(secrets)};
    }
  }
  return Error(texts::kProjectChangedDuringBackupPreparationStartBackupAgain);
}

}  // namespace moor::desktop
