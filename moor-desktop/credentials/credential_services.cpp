/*
 * Builds the service names under which credential store entries are kept. The suffix comes from
 * the source kind's row and credential_service puts the shared prefix before it, while the
 * database names are finished constants. legacy_secret_services draws on both and returns a list
 * whose order matters to the caller that deletes.
 */
#include "moor-desktop/credentials/credential_services.h"

#include "moor-core/source/source_kinds.h"

namespace moor::desktop {

std::string credential_service(std::string_view row_service) {
  return std::string(kCredentialServicePrefix) + std::string(row_service);
}

std::string source_credential_service(SourceKind source_kind, bool key_authentication) {
  const std::string_view service = source::source_secret_service(source_kind, key_authentication);
  // Tested before the prefix is added, since an empty suffix would otherwise give the bare prefix
  // as a service name.
  if (service.empty()) return std::string(kSftpCredentialService);
  return credential_service(service);
}

std::optional<std::string> earlier_credential_service(SourceKind source_kind) {
  const std::string_view earlier = source::source_kind_row(source_kind).secret.earlier_service;
  if (earlier.empty()) return std::nullopt;
  return credential_service(earlier);
}

std::vector<std::string> legacy_secret_services(const ProjectSecretLayout& layout) {
  std::vector<std::string> services;
  if (source::source_kind_row(layout.source_kind).secret.entries_named_by_project_id) {
    services.push_back(source_credential_service(layout.source_kind, layout.source_key_authentication));
    if (auto earlier = earlier_credential_service(layout.source_kind)) services.push_back(std::move(*earlier));
  }
  if (layout.has_database) {
    services.emplace_back(kDatabaseCredentialService);
    // With a reused source SSH connection the list gets the database service alone, whatever the
    // key flag says.
    const bool own_ssh = transport_uses_ssh(layout.database_transport) && !layout.database_reuses_source_ssh;
    if (own_ssh) {
      services.emplace_back(layout.database_ssh_key_authentication ? kDatabaseSshKeyCredentialService
                                                                   : kDatabaseSshCredentialService);
    }
  }
  return services;
}

}  // namespace moor::desktop
