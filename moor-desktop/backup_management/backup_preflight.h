#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/sqlite_connection.h"

namespace moor::desktop {

// How many times the preparation reads the project before it gives up on a
// catalog that keeps changing under it.
inline constexpr int kPreflightAttempts = 3;

// What the preparation hands to the job.
template <class Profile, class Secrets>
struct PreparedBackup {
  Profile profile;
  std::filesystem::path archive_folder_path;  // canonical
  Secrets secrets;
};

// The readers the preparation is built from: the project record and its
// checks, the archive folder setting and the secret reading belong to the
// project rows, the settings and the backup service. Each is called on the
// preflight thread with the preflight connection; errors pass through as
// they are (built in the preparation's language).
template <class Profile, class Secrets>
struct PreflightReaders {
  // The decoded project, or nothing when there is no row.
  std::function<Result<std::optional<Profile>>(sql::Connection&, std::string_view project_id)> load_profile;
  // The project's source kind ("local" is refused unless the catalog admits it).
  std::function<SourceKind(const Profile&)> source_kind;
  // Nothing, or the text that a host key is unconfirmed.
  std::function<Result<void>(const Profile&)> require_confirmed_fingerprints;
  // The archive folder setting (not yet canonical).
  std::function<Result<std::filesystem::path>(sql::Connection&)> archive_folder;
  // The project's secrets from the credential store (accounts looked up
  // through the connection, outside any transaction).
  std::function<Result<Secrets>(sql::Connection&, const Profile&)> read_secrets;
};

// A project's row and credential rows as read in one go: the text of its
// `profiles` row (or nothing) and its (service, account) pairs by service.
struct ProjectRows {
  std::optional<std::string> profile_json;
  std::vector<std::tuple<std::string, std::string>> credentials;
  bool operator==(const ProjectRows&) const = default;
};

// Reads ProjectRows. Failure: the Database error.
[[nodiscard]] Result<ProjectRows> load_profile_with_credentials(sql::Connection& db, std::string_view project_id);

// SQLite's `data_version` of this connection: it changes whenever another
// connection commits. Failure: the Database error.
[[nodiscard]] Result<std::int64_t> read_data_version(sql::Connection& db);

namespace preflight_detail {
// Cancellation, the recovery gate and the read-only connection (steps that
// come before any read).
[[nodiscard]] Result<sql::Connection> open_preflight(DesktopCatalog& catalog);
// The archive folder made canonical, or the unavailable-folder text.
[[nodiscard]] Result<std::filesystem::path> canonical_archive_folder(const std::filesystem::path& folder);
[[nodiscard]] Error local_source_refused();
[[nodiscard]] Error profile_not_found();
[[nodiscard]] Error project_changed();
}  // namespace preflight_detail

// Prepares the inputs of a backup job of a project: refuses a cancelled job
// and a catalog whose start-up recovery inventory is not loaded yet (without
// opening anything), then reads the project, its checks and the archive
// folder in one read transaction of a read-only connection of its own (never
// the catalog's connection mutex), the secrets after it, and accepts the
// reading when no other connection committed meanwhile or the project's rows
// read again unchanged; at most kPreflightAttempts tries ("The project
// changed during backup preparation. Start the backup again."). Writes
// nothing. Errors are built in `language`: "The user stopped the backup",
// "Wait for Дорби to finish checking incomplete jobs", "Profile not found",
// the local-folder text, the unavailable archive folder text, and the texts
// of the database and of the readers. Runs on the preflight thread; blocks
// on SQLite (busy time-out 5000 ms) and the credential store; cancellation is
// checked before and after the secret reading.
template <class Profile, class Secrets>
[[nodiscard]] Result<PreparedBackup<Profile, Secrets>> prepare_backup_inputs(
    UiLanguage language, DesktopCatalog& catalog, std::string_view project_id,
    const PreflightReaders<Profile, Secrets>& readers) {
  UiLanguageScope scope(language);
  sql::Connection db = TRY(preflight_detail::open_preflight(catalog));
  for (int attempt = 0; attempt < kPreflightAttempts; ++attempt) {
    const std::int64_t first_version = TRY(read_data_version(db));
    std::optional<Profile> profile;
    std::filesystem::path folder;
    ProjectRows first_reading;
    {
      sql::Transaction tx = TRY(db.begin());
      first_reading = TRY(load_profile_with_credentials(db, project_id));
      profile = TRY(readers.load_profile(db, project_id));
      if (!profile) return preflight_detail::profile_not_found();
      if (readers.source_kind(*profile) == SourceKind::Local && !catalog.local_sources_admitted()) {
        return preflight_detail::local_source_refused();
      }
      TRY(readers.require_confirmed_fingerprints(*profile));
      folder = TRY(readers.archive_folder(db));
      TRY(tx.commit());
    }
    Secrets secrets = TRY(readers.read_secrets(db, *profile));
    TRY(check_cancelled());
    bool consistent = TRY(read_data_version(db)) == first_version;
    if (!consistent) {
      // Someone committed: this reading still holds when the project's own
      // rows are what they were (the transaction is only read, then dropped).
      sql::Transaction tx = TRY(db.begin());
      consistent = TRY(load_profile_with_credentials(db, project_id)) == first_reading;
    }
    if (consistent) {
      std::filesystem::path canonical = TRY(preflight_detail::canonical_archive_folder(folder));
      return PreparedBackup<Profile, Secrets>{std::move(*profile), std::move(canonical), std::move(secrets)};
    }
  }
  return preflight_detail::project_changed();
}

}  // namespace moor::desktop
