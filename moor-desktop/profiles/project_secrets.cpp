#include "moor-desktop/profiles/project_secrets.h"

#include "moor-core/source/source_kinds.h"
#include "moor-core/web/http_credentials.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "moor-desktop/profiles/project_settings.h"

namespace moor::desktop {

Result<void> check_account_secret(const std::optional<Profile>& stored, const SourceConfig& edited,
                                  const std::optional<SecretBuffer>& typed) {
  const source::SourceSecretPolicy& policy = source::source_kind_row(edited.kind).secret;
  if (!typed && stored && stored->source.kind == edited.kind && policy.same_account(stored->source, edited)) {
    return ok();
  }
  return policy.check(typed ? typed->view() : std::string_view());
}

Result<SecretBuffer> http_secrets_to_store(sql::Connection& db, platform::CredentialStore& store,
                                           std::string_view project_id, const SourceConfig& source,
                                           const std::optional<SecretBuffer>& typed) {
  if (!source.http.basic_auth && !source.http.use_cookies) return SecretBuffer();
  SecretBuffer stored_text;
  if (!project_id.empty()) {
    stored_text = TRY(read_connection_secret(db, store, kHttpCredentialService, project_id, false));
  }
  const HttpSecrets stored = TRY(web::load_http_secrets(stored_text.view()));
  HttpSecrets input = TRY(web::load_http_secrets(typed ? typed->view() : std::string_view()));
  const HttpSecrets prepared =
      TRY(web::prepare_http_secrets(stored, source.root, source.username, source.http, std::move(input)));
  return encode_http_secrets(prepared);
}

Result<SecretBuffer> resolve_source_secret(sql::Connection& db, platform::CredentialStore& store,
                                           std::string_view project_id, const SourceConfig& source,
                                           const std::optional<SecretBuffer>& typed, bool ftps_fallback) {
  if (source::source_kind_row(source.kind).secret.sign_in_document) {
    return http_secrets_to_store(db, store, project_id, source, typed);
  }
  const source::SourceSecretPolicy& policy = source::source_kind_row(source.kind).secret;
  if (policy.same_account != nullptr) {
    const std::optional<Profile> stored = TRY(load_profile(db, project_id));
    TRY(check_account_secret(stored, source, typed));
  } else if (typed && policy.check != nullptr) {
    TRY(policy.check(typed->view()));
  }
  if (typed) return typed->clone();
  if (project_id.empty() || !source_keeps_secret(source.kind, source.auth.method)) return SecretBuffer();
  return read_source_connection_secret(db, store, source, project_id, ftps_fallback);
}

bool reads_earlier_secret_service(const std::optional<Profile>& stored) {
  return stored && !source::source_kind_row(stored->source.kind).secret.earlier_service.empty();
}

Result<ProjectSecrets> read_database_secrets(sql::Connection& db, platform::CredentialStore& store,
                                             const Profile& profile, const SecretInputs& typed, bool ftps_fallback) {
  ProjectSecrets secrets;
  secrets.source = TRY(resolve_source_secret(db, store, profile.id, profile.source, typed.source, ftps_fallback));
  if (!profile.database) return secrets;
  const DatabaseConfig& database = *profile.database;
  secrets.database = typed.database
                         ? typed.database->clone()
                         : TRY(read_connection_secret(db, store, kDatabaseCredentialService, profile.id, true));
  if (!transport_uses_ssh(database.transport) || database.use_source_ssh) return secrets;
  if (typed.database_ssh) {
    secrets.database_ssh = typed.database_ssh->clone();
    return secrets;
  }
  const SshAuthMethod method = database.ssh.auth.method;
  switch (method) {
    case SshAuthMethod::Agent: return secrets;
    case SshAuthMethod::Key:
      secrets.database_ssh =
          TRY(read_connection_secret(db, store, kDatabaseSshKeyCredentialService, profile.id, false));
      return secrets;
    case SshAuthMethod::Password:
    case SshAuthMethod::Unknown: break;
  }
  secrets.database_ssh = TRY(read_connection_secret(db, store, kDatabaseSshCredentialService, profile.id,
                                                    method == SshAuthMethod::Password));
  return secrets;
}

}  // namespace moor::desktop
