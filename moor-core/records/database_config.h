#pragma once

#include <cstdint>
#include <string>

#include "moor-core/json/record.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/ssh_auth.h"

namespace moor {

// The SSH server through which a database dump may run. Every key is
// defaulted; a present `auth` is read from the default SshAuth.
struct SshConfig {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  std::string host_key;  // "SHA256:" and the unpadded base64 digest; empty until confirmed
  SshAuth auth;

  friend bool operator==(const SshConfig&, const SshConfig&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<SshConfig>("SshConfig", field("host", &SshConfig::host).defaulted(),
                             field("port", &SshConfig::port).defaulted(),
                             field("username", &SshConfig::username).defaulted(),
                             field("host_key", &SshConfig::host_key).defaulted(),
                             field("auth", &SshConfig::auth).defaulted());
  }
};

// The database of a project (the `database` of a Profile). Every key is
// defaulted: `{}` and an array of fewer than fifteen values read with the
// defaults below for the rest, and all fifteen keys are always written. The
// decoder accepts every text and width (an unknown engine, transport or TLS
// mode reads as Unknown and is written back as read); the dump steps check
// engine, transport, TLS mode and ranges. The port default does not follow the
// engine.
struct DatabaseConfig {
  StoredKind<DatabaseEngine> engine = DatabaseEngine::Mysql;
  StoredKind<DatabaseTransport> transport = DatabaseTransport::Ssh;
  std::string client_path;  // empty: the utility is looked up
  StoredKind<DatabaseTlsMode> tls_mode = DatabaseTlsMode::VerifyFull;
  std::string ca_certificate;
  std::string host = "127.0.0.1";
  std::uint16_t port = 3306;
  std::string username;
  std::string name;
  SshConfig ssh;
  bool use_source_ssh = false;
  bool include_routines = true;
  bool include_events = true;
  std::uint64_t max_megabytes = 2048;
  std::uint64_t timeout_minutes = 30;

  friend bool operator==(const DatabaseConfig&, const DatabaseConfig&) = default;

  static constexpr auto json_record() {
    using namespace json;
    using D = DatabaseConfig;
    return record<D>("DatabaseConfig", field("engine", &D::engine).defaulted(),
                     field("transport", &D::transport).defaulted(), field("client_path", &D::client_path).defaulted(),
                     field("tls_mode", &D::tls_mode).defaulted(),
                     field("ca_certificate", &D::ca_certificate).defaulted(), field("host", &D::host).defaulted(),
                     field("port", &D::port).defaulted(), field("username", &D::username).defaulted(),
                     field("name", &D::name).defaulted(), field("ssh", &D::ssh).defaulted(),
                     field("use_source_ssh", &D::use_source_ssh).defaulted(),
                     field("include_routines", &D::include_routines).defaulted(),
                     field("include_events", &D::include_events).defaulted(),
                     field("max_megabytes", &D::max_megabytes).defaulted(),
                     field("timeout_minutes", &D::timeout_minutes).defaulted());
  }
};

}  // namespace moor
