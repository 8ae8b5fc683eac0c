#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {

std::string_view source_credential_service(std::string_view source_kind, bool key_authentication) {
  if (source_kind == "s3") return kS3CredentialService;
  if (source_kind == "ftp") return kFtpCredentialService;
  if (source_kind == "ftps") return kFtpsCredentialService;
  if (source_kind == "sftp") return key_authentication ? kSshKeyCredentialService : kSftpCredentialService;
  if (source_kind == "http") return kHttpCredentialService;
  if (source_kind == "kubernetes") return kKubernetesCredentialService;
  return kSftpCredentialService;
}

std::vector<std::string> legacy_secret_services(const ProjectSecretLayout& layout) {
  std::vector<std::string> services;
  const std::string_view kind = layout.source_kind;
  if (kind == "ftp" || kind == "ftps" || kind == "sftp") {
    services.emplace_back(source_credential_service(kind, layout.source_key_authentication));
  }
  if (kind == "ftps") services.emplace_back(kFtpCredentialService);
  if (layout.has_database) {
    services.emplace_back(kDatabaseCredentialService);
    const bool own_ssh = (layout.database_transport == "ssh" || layout.database_transport == "ssh-tunnel") &&
                         !layout.database_reuses_source_ssh;
    if (own_ssh) {
      services.emplace_back(layout.database_ssh_key_authentication ? kDatabaseSshKeyCredentialService
                                                                   : kDatabaseSshCredentialService);
    }
  }
  return services;
}

}  // namespace moor::desktop
