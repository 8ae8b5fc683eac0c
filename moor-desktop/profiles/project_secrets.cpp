#include "moor-desktop/profiles/project_secrets.h"

#include <algorithm>

#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/web/http_credentials.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "moor-desktop/profiles/project_settings.h"

namespace moor::desktop {
namespace {

constexpr std::size_t kMaxS3SecretKeyBytes = 1024;

Result<void> check_archive_password(const SecretBuffer& password) {
  if (!kubernetes::is_archive_password_long_enough(password.view())) {
    return Error(texts::kArchivePasswordMustContainAtLeast12Characters);
  }
  return ok();
}

}  // namespace

Result<void> check_s3_secret_key(const std::optional<Profile>& stored, const SourceConfig& edited,
                                 const std::optional<SecretBuffer>& typed) {
  if (typed) {
    const std::string_view key = typed->view();
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 33 && c <= 126; });
    if (!key.empty() && key.size() <= kMaxS3SecretKeyBytes && printable) return ok();
  } else if (stored && stored->source.kind == SourceKind::S3 && stored->source.s3.endpoint == edited.s3.endpoint &&
             stored->source.username == edited.username) {
    return ok();
  }
  return Error(texts::kEnterSecretAccessKeyForThisS3Connection);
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
  if (source.kind == SourceKind::S3) {
    const std::optional<Profile> stored = TRY(load_profile(db, project_id));
    TRY(check_s3_secret_key(stored, source, typed));
  }
  if (typed) {
    if (source.kind == SourceKind::Kubernetes) TRY(check_archive_password(*typed));
    return typed->clone();
  }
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
