#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/records/connection_kinds.h"

namespace moor::desktop {

// The credential store's service names: this prefix and one suffix each.
inline constexpr std::string_view kCredentialServicePrefix = "app.quillmoor.desktop.";
inline constexpr std::string_view kHttpCredentialService = "app.quillmoor.desktop.http";
inline constexpr std::string_view kFtpCredentialService = "app.quillmoor.desktop.ftp";
inline constexpr std::string_view kFtpsCredentialService = "app.quillmoor.desktop.ftps";
inline constexpr std::string_view kSftpCredentialService = "app.quillmoor.desktop.sftp";
inline constexpr std::string_view kSshKeyCredentialService = "app.quillmoor.desktop.ssh-key";
inline constexpr std::string_view kS3CredentialService = "app.quillmoor.desktop.s3";
inline constexpr std::string_view kKubernetesCredentialService = "app.quillmoor.desktop.kubernetes";
inline constexpr std::string_view kDatabaseCredentialService = "app.quillmoor.desktop.database";
inline constexpr std::string_view kDatabaseSshCredentialService = "app.quillmoor.desktop.database-ssh";
inline constexpr std::string_view kDatabaseSshKeyCredentialService = "app.quillmoor.desktop.database-ssh-key";

// The credential store's service named by a source kind's row ("ftp" is
// "app.quillmoor.desktop.ftp").
[[nodiscard]] std::string credential_service(std::string_view row_service);

// The service of a project's source secret as its kind's row names it
// ("s3", "ftp", "ftps", "sftp", "http", "kubernetes"); "sftp" with key
// authentication uses the SSH key service; a kind that keeps no secret the
// SFTP service.
[[nodiscard]] std::string source_credential_service(SourceKind source_kind, bool key_authentication);

// The service earlier versions kept the kind's secret under, read when its
// own entry is absent ("ftps": the FTP service); none for the others.
[[nodiscard]] std::optional<std::string> earlier_credential_service(SourceKind source_kind);

// What decides which services earlier versions used for a project (they
// stored entries under the project id alone).
struct ProjectSecretLayout {
  SourceKind source_kind = SourceKind::Unknown;
  bool source_key_authentication = false;
  bool has_database = false;
  DatabaseTransport database_transport = DatabaseTransport::Unknown;
  bool database_reuses_source_ssh = false;
  bool database_ssh_key_authentication = false;
};

// The services whose entries named by the project id alone may still exist,
// in deletion order: the source service of the kinds whose row says so
// ("ftp", "ftps" and "sftp"), then the earlier service of the kind ("ftps":
// the FTP service), then "database" when there is a database,
// then its own SSH service ("database-ssh-key" for key authentication, else
// "database-ssh") when its transport is "ssh" or "ssh-tunnel" and it does not
// reuse the source's SSH connection.
[[nodiscard]] std::vector<std::string> legacy_secret_services(const ProjectSecretLayout& layout);

}  // namespace moor::desktop
