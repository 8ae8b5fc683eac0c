#pragma once

#include <cstdint>
#include <string_view>

// The project editor's text fields and checkboxes. Their numbers are fixed:
// the widgets are named after them ("toggle-<number>") and after the
// fields' names ("field-<name>").
namespace quillmoor {

enum class Field : std::uint8_t {
  Name = 0,
  StartUrl = 1,
  Host = 2,
  Port = 3,
  Username = 4,
  Root = 5,
  Password = 6,
  S3Region = 7,
  S3Endpoint = 8,
  PrivateKeyPath = 9,
  FtpCaCertificate = 10,
  MaxPages = 11,
  MaxDepth = 12,
  MaxMegabytes = 13,
  ParallelDownloads = 14,
  AdditionalUrls = 15,
  IncludePaths = 16,
  ExcludePaths = 17,
  ResourceTypes = 18,
  CdnOrigins = 19,
  Cookies = 20,
  // The database section's fields, from here to the last.
  DbHost = 21,
  DbPort = 22,
  DbUsername = 23,
  DbName = 24,
  DbPassword = 25,
  DbClientPath = 26,
  DbCaCertificate = 27,
  DbMaxMegabytes = 28,
  DbTimeoutMinutes = 29,
  DbSshHost = 30,
  DbSshPort = 31,
  DbSshUsername = 32,
  DbSshPassword = 33,
  DbSshPrivateKeyPath = 34,
};

// The snake_case name of a field ("db_ssh_host"), as case files and widget
// names use it.
[[nodiscard]] std::string_view field_name(Field field);
// Whether the field holds a secret (the passwords and the cookies): shown
// masked and kept out of plain strings.
[[nodiscard]] bool is_secret_field(Field field);

// The editor's checkboxes.
enum class Toggle : std::uint8_t {
  SourceHostKeyTrusted = 0,
  DatabaseHostKeyTrusted = 1,
  FtpAllowInsecure = 2,
  RespectRobots = 3,
  RestrictToSection = 4,
  UseSitemap = 5,
  BasicAuth = 6,
  UseCookies = 7,
  BrowserRender = 8,
  S3IncludeVersions = 9,
  Database = 10,
  UseSourceSsh = 11,
  IncludeRoutines = 12,
  IncludeEvents = 13,
};

}  // namespace quillmoor
