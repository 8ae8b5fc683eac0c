/*
 * Checks database connection settings before they are used and names the dump utility and dump
 * file for an engine. Validation runs from the broad choices to the details and returns at the
 * first broken rule, so the order of the tests decides which message a user sees. The character
 * checks work on bytes and accept a fixed ASCII set, whatever the locale.
 */
#include "moor-core/database/database_settings.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::database {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True for empty text as well, so callers test for emptiness themselves.
bool only_chars(std::string_view text, std::string_view extra) {
  for (char c : text) {
    if (!is_ascii_alnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Empty, or an absolute path naming a regular file (links followed). A file
// whose attributes cannot be read counts as missing.
bool is_empty_or_existing_file(const std::string& path) {
  if (path.empty()) return true;
  // A relative path would be resolved against the process's working directory and could name a
  // different file from run to run.
  if (!std::filesystem::path(path).is_absolute()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Error file_error(const TextPair& label) {
  return Error(format_text(texts::kChooseExistingFileFor, {{"label", std::string(label.text())}}));
}

Error identifier_error(const TextPair& label) {
  return Error(format_text(texts::kUseLettersDigitsAndForUpTo128, {{"field", std::string(label.text())}}));
}

}  // namespace

DatabaseConfig default_database_config() { return DatabaseConfig{}; }

bool is_safe_identifier(std::string_view text) {
  // The emptiness test has to come first, since front() on an empty view is undefined.
  return !text.empty() && text.size() <= 128 && text.front() != '-' && only_chars(text, "_.-");
}

bool is_safe_host(std::string_view text) {
  // Colons are allowed for IPv6 but brackets are not: fe80::1 passes and [::1] fails.
  return !text.empty() && text.size() <= 253 && text.front() != '-' && only_chars(text, "-.:_");
}

std::string_view dump_utility_name(DatabaseEngine engine) {
  switch (engine) {
    case DatabaseEngine::Mariadb: return "mariadb-dump";
    case DatabaseEngine::Postgresql: return "pg_dump";
    case DatabaseEngine::Mysql:
    // An unknown engine leaves the switch together with MySQL and gets the name returned below it.
    case DatabaseEngine::Unknown: break;
  }
  return "mysqldump";
}

std::string_view dump_file_name(DatabaseEngine engine) {
  switch (engine) {
    case DatabaseEngine::Mariadb: return "mariadb.sql";
    case DatabaseEngine::Postgresql: return "postgresql.dump";
    case DatabaseEngine::Mysql:
    case DatabaseEngine::Unknown: break;
  }
  return "mysql.sql";
}

Result<void> validate_database_settings(const DatabaseConfig& config) {
  if (config.engine == DatabaseEngine::Unknown) return Error(texts::kUnknownDatabaseEngine);
  if (config.transport == DatabaseTransport::Unknown) return Error(texts::kUnknownDatabaseConnectionMethod);
  // Both kinds are known by now, so a tunnel with an unrecognised engine has already been reported
  // as an engine error.
  if (config.transport == DatabaseTransport::SshTunnel && config.engine != DatabaseEngine::Postgresql) {
    return Error(texts::kSshTunnelingIsSupportedForPostgreSQL);
  }
  // With the plain SSH transport these three settings are not looked at, so a stale utility path
  // or TLS mode does not block the connection.
  if (transport_runs_local_dump(config.transport)) {
    if (config.tls_mode == DatabaseTlsMode::Unknown) return Error(texts::kUnknownTlsMode);
    if (!is_empty_or_existing_file(config.client_path)) return file_error(texts::kDumpUtility);
    if (!is_empty_or_existing_file(config.ca_certificate)) return file_error(texts::kCaCertificate);
  }
  // From here on the rules apply to every transport. A new configuration with its empty name stops
  // here.
  if (!is_safe_identifier(config.name)) return identifier_error(texts::kDatabaseName);
  if (!is_safe_identifier(config.username)) return identifier_error(texts::kDatabaseUser);
  if (!is_safe_host(config.host)) return Error(texts::kEnterDatabaseTcpHost);
  if (config.port == 0) return Error(texts::kDatabasePortMustBeBetween1And65535);
  // Both ends are allowed: 1 and 51200 pass, 0 and 51201 fail.
  if (config.max_megabytes < 1 || config.max_megabytes > 51200) return Error(texts::kDumpLimitMustBeBetween1And51200);
  if (config.timeout_minutes < 1 || config.timeout_minutes > 120) {
    return Error(texts::kDumpTimeoutMustBeBetween1And120);
  }
  return ok();
}

}  // namespace moor::database
