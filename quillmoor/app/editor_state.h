#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "moor-core/json/uuid.h"
#include "moor-core/records/profile.h"
#include "moor-core/web/crawl/site_backup.h"

// The project editor's state: the project being edited, everything typed as
// raw text keyed by a small field id, and the typed state of every connection
// kind and database engine/transport pair visited, so switching back and
// forth loses nothing. Owned by the application state; main thread only.
namespace quillmoor {

// Field ids of ProjectEditor::field_texts.
namespace field {
inline constexpr std::uint8_t kName = 0;
inline constexpr std::uint8_t kStartUrl = 1;
inline constexpr std::uint8_t kHost = 2;
inline constexpr std::uint8_t kPort = 3;
inline constexpr std::uint8_t kUsername = 4;
inline constexpr std::uint8_t kRoot = 5;
inline constexpr std::uint8_t kPassword = 6;
inline constexpr std::uint8_t kS3Region = 7;
inline constexpr std::uint8_t kS3Endpoint = 8;
inline constexpr std::uint8_t kPrivateKeyPath = 9;
inline constexpr std::uint8_t kFtpCaCertificate = 10;
inline constexpr std::uint8_t kMaxPages = 11;
inline constexpr std::uint8_t kMaxDepth = 12;
inline constexpr std::uint8_t kMaxMegabytes = 13;
inline constexpr std::uint8_t kParallelDownloads = 14;
inline constexpr std::uint8_t kAdditionalUrls = 15;
inline constexpr std::uint8_t kIncludePaths = 16;
inline constexpr std::uint8_t kExcludePaths = 17;
inline constexpr std::uint8_t kResourceTypes = 18;
inline constexpr std::uint8_t kCdnOrigins = 19;
inline constexpr std::uint8_t kCookies = 20;
inline constexpr std::uint8_t kDbHost = 21;
inline constexpr std::uint8_t kDbPort = 22;
inline constexpr std::uint8_t kDbUsername = 23;
inline constexpr std::uint8_t kDbName = 24;
inline constexpr std::uint8_t kDbPassword = 25;
inline constexpr std::uint8_t kDbClientPath = 26;
inline constexpr std::uint8_t kDbCaCertificate = 27;
inline constexpr std::uint8_t kDbMaxMegabytes = 28;
inline constexpr std::uint8_t kDbTimeoutMinutes = 29;
inline constexpr std::uint8_t kDbSshHost = 30;
inline constexpr std::uint8_t kDbSshPort = 31;
inline constexpr std::uint8_t kDbSshUsername = 32;
inline constexpr std::uint8_t kDbSshPassword = 33;
inline constexpr std::uint8_t kDbSshPrivateKeyPath = 34;
// The first id of the database section's texts.
inline constexpr std::uint8_t kFirstDatabaseField = kDbHost;
inline constexpr std::uint8_t kLastField = kDbSshPrivateKeyPath;

// The snake_case names, indexed by id (the names case files and widgets use).
inline constexpr std::array<std::string_view, kLastField + 1> kNames = {
    "name",           "start_url",          "host",           "port",
    "username",       "root",               "password",       "s3_region",
    "s3_endpoint",    "private_key_path",   "ftp_ca_certificate", "max_pages",
    "max_depth",      "max_megabytes",      "parallel_downloads", "additional_urls",
    "include_paths",  "exclude_paths",      "resource_types", "cdn_origins",
    "cookies",        "db_host",            "db_port",        "db_username",
    "db_name",        "db_password",        "db_client_path", "db_ca_certificate",
    "db_max_megabytes", "db_timeout_minutes", "db_ssh_host",  "db_ssh_port",
    "db_ssh_username", "db_ssh_password",   "db_ssh_private_key_path"};

// The id of a field name, none for an unknown one.
[[nodiscard]] std::optional<std::uint8_t> from_name(std::string_view name);
}  // namespace field

// Toggle ids (checkboxes).
namespace toggle {
inline constexpr std::uint8_t kSourceHostKeyTrusted = 0;
inline constexpr std::uint8_t kDatabaseHostKeyTrusted = 1;
inline constexpr std::uint8_t kFtpAllowInsecure = 2;
inline constexpr std::uint8_t kRespectRobots = 3;
inline constexpr std::uint8_t kRestrictToSection = 4;
inline constexpr std::uint8_t kUseSitemap = 5;
inline constexpr std::uint8_t kBasicAuth = 6;
inline constexpr std::uint8_t kUseCookies = 7;
inline constexpr std::uint8_t kBrowserRender = 8;
inline constexpr std::uint8_t kS3IncludeVersions = 9;
inline constexpr std::uint8_t kDatabase = 10;
inline constexpr std::uint8_t kUseSourceSsh = 11;
inline constexpr std::uint8_t kIncludeRoutines = 12;
inline constexpr std::uint8_t kIncludeEvents = 13;
}  // namespace toggle

// Choice kinds (button rows).
namespace choice {
inline constexpr std::uint8_t kKind = 0;
inline constexpr std::uint8_t kSshAuthMethod = 1;
inline constexpr std::uint8_t kDbEngine = 2;
inline constexpr std::uint8_t kDbTransport = 3;
inline constexpr std::uint8_t kDbTlsMode = 4;
inline constexpr std::uint8_t kDbSshAuthMethod = 5;
}  // namespace choice

using FieldTexts = std::map<std::uint8_t, std::string>;
// (engine, transport)
using DatabasePair = std::pair<moor::DatabaseEngine, moor::DatabaseTransport>;

// The typed state of one engine/transport pair of the database section.
struct DatabaseStash {
  moor::DatabaseConfig database;
  FieldTexts field_texts;  // ids 21 and above
  bool database_host_key_trusted = false;
};

// The typed state of one connection kind (every text but the name).
struct KindStash {
  moor::SourceConfig source;
  std::optional<moor::DatabaseConfig> database;
  FieldTexts field_texts;
  std::map<DatabasePair, DatabaseStash> database_stash;
  bool source_host_key_trusted = false;
  bool database_host_key_trusted = false;
};

struct ProjectEditor {
  moor::Profile project;
  std::optional<moor::web::CrawlPreview> crawl_preview;
  // The project as it was when the editor opened; none for a new project.
  std::optional<moor::Profile> saved_project;
  FieldTexts field_texts;
  std::uint64_t crawl_preview_page = 0;
  std::map<moor::SourceKind, KindStash> kind_stash;
  std::map<DatabasePair, DatabaseStash> database_stash;
  bool source_host_key_trusted = false;    // the user confirmed the site's SSH host key
  bool database_host_key_trusted = false;  // the same for the database's SSH server
  std::optional<moor::Uuid> browse_session;  // set by update, never by the edits
};

// The Schedule tab's form, as typed.
struct ScheduleForm {
  bool enabled = false;
  std::string every_days;
  std::string run_at;
};

// Which SSH server a fingerprint or endpoint is about.
enum class SshTarget : std::uint8_t { Site, Database };

}  // namespace quillmoor
