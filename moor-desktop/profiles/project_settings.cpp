#include "moor-desktop/profiles/project_settings.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "moor-core/database/database_settings.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/ssh/ssh_sign_in.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/web/scope/http_settings_check.h"
#include "moor-core/web/start_url.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

// The code points of a UTF-8 text (a stray byte counts as one).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

Error unsupported_kind() { return Error(texts::kLocalFolderConnectionsAreNoLongerSupported); }

Result<void> check_ssh_endpoint(std::string_view host, std::uint16_t port, std::string_view username,
                                std::string_view host_key) {
  const bool key_ok = host_key.empty() || host_key.starts_with("SHA256:");
  if (host.empty() || port == 0 || username.empty() || !key_ok) {
    return Error(texts::kCheckSshServerAddressPortUsernameAndAny);
  }
  return ok();
}

Result<void> validate_source(Profile& profile, bool local_allowed) {
  SourceConfig& source = profile.source;
  const bool has_database = profile.database.has_value();
  switch (source.kind) {
    case SourceKind::S3:
      if (has_database) return unsupported_kind();
      return s3::validate_s3_settings(source);
    case SourceKind::Ftp:
    case SourceKind::Ftps: return ftp::validate_ftp_source(source);
    case SourceKind::Http: {
      const Url url = TRY(web::parse_start_url(source.root));
      source.root = url.href();
      if (profile.domain.empty()) profile.domain = std::string(url.host());
      return web::validate_http_source(source.http, source.root);
    }
    case SourceKind::Sftp:
      TRY(snapshot::validate_remote_folder(source.root));
      TRY(snapshot::validate_parallel_downloads(static_cast<std::int64_t>(source.parallel_downloads)));
      TRY(ssh::validate_ssh_auth(source.auth));
      return check_ssh_endpoint(source.host, source.port, source.username, source.host_key);
    case SourceKind::Local: {
      if (!local_allowed) break;
      std::error_code ec;
      if (!std::filesystem::is_directory(source.root, ec)) return Error(texts::kChooseExistingFolder);
      return ok();
    }
    case SourceKind::Database:
      if (!has_database) return Error(texts::kConfigureDatabaseToUseDatabaseOnlyMode);
      return ok();
    case SourceKind::Kubernetes:
      if (has_database) break;
      return kubernetes::validate_kubernetes_settings(source);
    case SourceKind::Unknown: break;
  }
  return unsupported_kind();
}

}  // namespace

Result<void> validate_project_settings(Profile& profile, bool local_allowed) {
  if (profile.source.kind == SourceKind::Http) profile.database.reset();
  if (profile.source.root.size() > kMaxRootBytes) return Error(texts::kConnectionPathIsTooLong);
  TRY(validate_source(profile, local_allowed));
  if (!profile.database) return ok();
  const DatabaseConfig& db = *profile.database;
  TRY(database::validate_database_settings(db));
  if (!transport_uses_ssh(db.transport)) return ok();
  if (db.use_source_ssh) {
    if (profile.source.kind != SourceKind::Sftp) return Error(texts::kYouCanReuseSshConnectionOnlyWithSftp);
    return ok();
  }
  TRY(ssh::validate_ssh_auth(db.ssh.auth));
  return check_ssh_endpoint(db.ssh.host, db.ssh.port, db.ssh.username, db.ssh.host_key);
}

Result<void> validate_project_name_and_domain(const Profile& profile) {
  const std::vector<char32_t> name = code_points(profile.name);
  const bool blank = std::all_of(name.begin(), name.end(), is_unicode_space);
  if (blank || name.size() > kMaxProjectNameCodePoints) return Error(texts::kEnterProjectNameOfUpTo200Characters);
  if (profile.domain.size() > kMaxDomainBytes) return Error(texts::kDomainFieldIsTooLong);
  return ok();
}

}  // namespace moor::desktop
