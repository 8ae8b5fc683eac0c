#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/backup_management/backup_secrets.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// How many times the preparation reads the project before it gives up on a
// catalog that keeps changing under it.
inline constexpr int kPreflightAttempts = 3;

// What the preparation hands to the job: the project, its canonical archive
// folder and its secrets, or the error of reading them (a secret that cannot
// be read does not stop the preparation: the job starts and fails with it).
struct PreparedBackup {
  Profile profile;
  std::filesystem::path archive_folder;
  Result<BackupSecrets> secrets;
};

// What the preparation reads besides the project's rows. Each call comes on
// the preflight thread with the preflight connection; errors pass through as
// they are (built in the preparation's language).
class PreflightStore {
 public:
  virtual ~PreflightStore() = default;
  // The decoded project, or nothing when there is no row.
  [[nodiscard]] virtual Result<std::optional<Profile>> load_profile(sql::Connection& db,
                                                                    std::string_view project_id) = 0;
  // The archive folder setting (not yet canonical).
  [[nodiscard]] virtual Result<std::filesystem::path> archive_folder(sql::Connection& db) = 0;
  // The project's secrets from the credential store (accounts looked up
  // through the connection, outside any transaction).
  [[nodiscard]] virtual Result<BackupSecrets> read_secrets(sql::Connection& db, const Profile& profile) = 0;
};

// The program's store: the catalog's project rows and archive folder setting
// (with the default under `data_folder`), and read_backup_secrets over
// `credentials`.
[[nodiscard]] std::unique_ptr<PreflightStore> catalog_preflight_store(
    std::filesystem::path data_folder, std::shared_ptr<platform::CredentialStore> credentials);

// Prepares the inputs of a backup job of a project: refuses a cancelled job
// and a catalog whose start-up recovery inventory is not loaded yet (without
// opening anything), then reads the project, checks it (a local folder only
// when the catalog admits it, confirmed host keys) and reads the archive
// folder in one read transaction of a read-only connection of its own (never
// the catalog's connection mutex), the secrets after it, and accepts the
// reading when no other connection committed meanwhile or the project's rows
// (its `profiles` row and its credential rows) read again unchanged; at most
// kPreflightAttempts tries ("The project changed during backup preparation.
// Start the backup again."). Writes nothing. Errors are built in `language`:
// "The user stopped the backup", "Wait for Дорби to finish checking
// incomplete jobs", "Profile not found", the local-folder text, the texts of
// require_confirmed_fingerprints, the unavailable archive folder text, and
// the errors of the database and of the store's project and folder readings
// (a secret reading's error is handed over in `secrets`). Runs on the
// preflight thread; blocks on SQLite (busy time-out 5000 ms) and the
// credential store; cancellation is checked before and after the secret
// reading.
[[nodiscard]] Result<PreparedBackup> prepare_backup_inputs(UiLanguage language, DesktopCatalog& catalog,
                                                           std::string_view project_id, PreflightStore& store);

}  // namespace moor::desktop
