#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {

std::string_view source_credential_service(SourceKind source_kind, bool key_authentication) {
  switch (source_kind) {
    case SourceKind::S3: return kS3CredentialService;
    case SourceKind::Ftp: return kFtpCredentialService;
    case SourceKind::Ftps: return kFtpsCredentialService;
    case SourceKind::Sftp: return key_authentication ? kSshKeyCredentialService : kSftpCredentialService;
    case SourceKind::Http: return kHttpCredentialService;
    case SourceKind::Kubernetes: return kKubernetesCredentialService;
    case SourceKind::Database:
    case SourceKind::Local:
    case SourceKind::Unknown: break;
  }
  return kSftpCredentialService;
}

std::vector<std::string> legacy_secret_services(const ProjectSecretLayout& layout) {
  std::vector<std::string> services;
  switch (layout.source_kind) {
    case SourceKind::Ftps:
      services.emplace_back(kFtpsCredentialService);
      services.emplace_back(kFtpCredentialService);
      break;
    case SourceKind::Ftp:
    case SourceKind::Sftp:
      services.emplace_back(source_credential_service(layout.source_kind, layout.source_key_authentication));
      break;
    case SourceKind::Http:
    case SourceKind::S3:
    case SourceKind::Kubernetes:
    case SourceKind::Database:
    case SourceKind::Local:
    case SourceKind::Unknown: break;
  }
  if (layout.has_database) {
    services.emplace_back(kDatabaseCredentialService);
    const bool own_ssh = transport_uses_ssh(layout.database_transport) && !layout.database_reuses_source_ssh;
    if (own_ssh) {
      services.emplace_back(layout.database_ssh_key_authentication ? kDatabaseSshKeyCredentialService
                                                                   : kDatabaseSshCredentialService);
    }
  }
  return services;
}

}  // namespace moor::desktop
