#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/database_config.h"
#include "moor-core/records/http_options.h"
#include "moor-core/records/ssh_auth.h"

namespace moor {

// FTP/FTPS options of a connection. Every key is defaulted.
struct FtpOptions {
  bool allow_insecure = false;  // FTP without encryption allowed
  std::string ca_certificate;   // CA file for FTPS; empty: the system trust store

  friend bool operator==(const FtpOptions&, const FtpOptions&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<FtpOptions>("FtpOptions", field("allow_insecure", &FtpOptions::allow_insecure).defaulted(),
                              field("ca_certificate", &FtpOptions::ca_certificate).defaulted());
  }
};

// S3 options of a connection. Every key is defaulted. Its errors name it
// "struct Options", as stored projects have always been read.
struct S3Options {
  std::string region;
  std::string endpoint;  // an S3-compatible service; empty for the standard one
  bool include_versions = false;

  friend bool operator==(const S3Options&, const S3Options&) = default;

  // Empty: both texts empty and versions off. A connection leaves an empty
  // S3Options out of its JSON.
  [[nodiscard]] bool empty() const { return region.empty() && endpoint.empty() && !include_versions; }

  static constexpr auto json_record() {
    using namespace json;
    return record<S3Options>("Options", field("region", &S3Options::region).defaulted(),
                             field("endpoint", &S3Options::endpoint).defaulted(),
                             field("include_versions", &S3Options::include_versions).defaulted());
  }
};

// The connection of a project. `kind` is one of "http", "ftp", "ftps",
// "sftp", "s3", "kubernetes", "database" (the removed "local" still reads);
// any other text reads as Unknown and is written back as read. Which keys
// carry the connection depends on it. `kind` and `root` are
// required; every other key is defaulted. `s3` is left out when empty, so
// `parallel_downloads` then directly follows `ftp`. The decoder tests only
// types and widths.
struct SourceConfig {
  StoredKind<SourceKind> kind;
  std::string root;  // start URL, server folder, key prefix or kubeconfig path
  std::string host;  // server, bucket or kubectl path
  std::uint16_t port = 22;
  std::string username;  // user, HTTP Basic user or Kubernetes context
  std::string host_key;  // confirmed SSH host key
  HttpOptions http;
  SshAuth auth;
  FtpOptions ftp;
  S3Options s3;
  std::uint64_t parallel_downloads = 4;  // count ("usize"); the steps require 1 to 16

  friend bool operator==(const SourceConfig&, const SourceConfig&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using S = SourceConfig;
    return record<S>("SourceConfig", field("kind", &S::kind), field("root", &S::root),
                     field("host", &S::host).defaulted(), field("port", &S::port).defaulted(),
                     field("username", &S::username).defaulted(), field("host_key", &S::host_key).defaulted(),
                     field("http", &S::http).defaulted(), field("auth", &S::auth).defaulted(),
                     field("ftp", &S::ftp).defaulted(),
                     field("s3", &S::s3).defaulted().omit_if([](const S3Options& o) { return o.empty(); }),
                     field("parallel_downloads", &S::parallel_downloads, usize).defaulted());
  }
};

// A project as its catalog row and a project file store it. `id`, `name`,
// `domain` and `source` are required; `database` reads null or a missing key
// as none and is always written (null when none); `connection_locked`
// defaults to false. The catalog may set `connection_locked` in place, which
// moves it to the end of the stored text; keys may come in any order.
struct Profile {
  std::string id;
  std::string name;
  std::string domain;  // the address shown for the project; may be empty
  SourceConfig source;
  std::optional<DatabaseConfig> database;
  bool connection_locked = false;

  friend bool operator==(const Profile&, const Profile&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<Profile>("Profile", field("id", &Profile::id), field("name", &Profile::name),
                           field("domain", &Profile::domain), field("source", &Profile::source),
                           field("database", &Profile::database).defaulted(),
                           field("connection_locked", &Profile::connection_locked).defaulted());
  }
};

// Compact documents; they fail (kind Json) only for a text that is not UTF-8.
[[nodiscard]] Result<std::string> write_profile_json(const Profile& profile);
[[nodiscard]] Result<std::string> encode_source_config(const SourceConfig& source);
[[nodiscard]] Result<std::string> encode_ssh_auth(const SshAuth& auth);
[[nodiscard]] Result<std::string> write_s3_options_json(const S3Options& options);
[[nodiscard]] Result<std::string> encode_ssh_config(const SshConfig& ssh);
[[nodiscard]] Result<std::string> encode_database_config(const DatabaseConfig& database);

// One whole document to a Profile. Failure: the reader's error (kind Json).
[[nodiscard]] Result<Profile> decode_profile(std::string_view document);

}  // namespace moor
