#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "moor-core/records/stored_kind.h"

namespace moor {

// The `kind` of a project's connection. Local folders are no longer offered,
// but a stored "local" project still reads.
enum class SourceKind : std::uint8_t { Http, Ftp, Ftps, Sftp, S3, Kubernetes, Database, Local, Unknown };

constexpr auto kind_names(SourceKind) {
  using K = SourceKind;
  return std::array<std::pair<K, std::string_view>, 8>{{{K::Http, "http"},
                                                        {K::Ftp, "ftp"},
                                                        {K::Ftps, "ftps"},
                                                        {K::Sftp, "sftp"},
                                                        {K::S3, "s3"},
                                                        {K::Kubernetes, "kubernetes"},
                                                        {K::Database, "database"},
                                                        {K::Local, "local"}}};
}

// The `engine` of a project's database.
enum class DatabaseEngine : std::uint8_t { Mysql, Mariadb, Postgresql, Unknown };

constexpr auto kind_names(DatabaseEngine) {
  using K = DatabaseEngine;
  return std::array<std::pair<K, std::string_view>, 3>{
      {{K::Mysql, "mysql"}, {K::Mariadb, "mariadb"}, {K::Postgresql, "postgresql"}}};
}

// The `transport` of a project's database: straight to the server, a dump
// run on the SSH server, or a local dump through an SSH tunnel.
enum class DatabaseTransport : std::uint8_t { Direct, Ssh, SshTunnel, Unknown };

constexpr auto kind_names(DatabaseTransport) {
  using K = DatabaseTransport;
  return std::array<std::pair<K, std::string_view>, 3>{
      {{K::Direct, "direct"}, {K::Ssh, "ssh"}, {K::SshTunnel, "ssh-tunnel"}}};
}

// Whether the transport signs in to an SSH server (on it, or for a tunnel).
constexpr bool transport_uses_ssh(DatabaseTransport transport) {
  switch (transport) {
    case DatabaseTransport::Ssh:
    case DatabaseTransport::SshTunnel: return true;
    case DatabaseTransport::Direct:
    case DatabaseTransport::Unknown: return false;
  }
  return false;
}

// Whether the dump utility runs on this machine and talks to the server
// itself (straight or through a tunnel), so TLS mode and CA file apply.
constexpr bool transport_runs_local_dump(DatabaseTransport transport) {
  switch (transport) {
    case DatabaseTransport::Direct:
    case DatabaseTransport::SshTunnel: return true;
    case DatabaseTransport::Ssh:
    case DatabaseTransport::Unknown: return false;
  }
  return false;
}

// The `tls_mode` of a database reached by a local dump utility.
enum class DatabaseTlsMode : std::uint8_t { VerifyFull, Disable, Unknown };

constexpr auto kind_names(DatabaseTlsMode) {
  using K = DatabaseTlsMode;
  return std::array<std::pair<K, std::string_view>, 2>{{{K::VerifyFull, "verify-full"}, {K::Disable, "disable"}}};
}

// The `method` of an SSH sign-in.
enum class SshAuthMethod : std::uint8_t { Key, Password, Agent, Unknown };

constexpr auto kind_names(SshAuthMethod) {
  using K = SshAuthMethod;
  return std::array<std::pair<K, std::string_view>, 3>{
      {{K::Key, "key"}, {K::Password, "password"}, {K::Agent, "agent"}}};
}

}  // namespace moor
