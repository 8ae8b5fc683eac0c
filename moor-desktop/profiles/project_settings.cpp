#include "moor-desktop/profiles/project_settings.h"

#include <algorithm>
#include <vector>

#include "moor-core/database/database_settings.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/ssh/ssh_sign_in.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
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

}  // namespace

Result<void> validate_project_settings(Profile& profile, bool local_allowed) {
  const source::SourceKindRow& row = source::source_kind_row(profile.source.kind);
  if (row.database == source::DatabasePart::Dropped) profile.database.reset();
  if (profile.source.root.size() > kMaxRootBytes) return Error(texts::kConnectionPathIsTooLong);
  TRY(source::validate_source_settings(profile, source::SettingsCheckOptions{local_allowed}));
  if (!profile.database) return ok();
  const DatabaseConfig& db = *profile.database;
  TRY(database::validate_database_settings(db));
  if (!transport_uses_ssh(db.transport)) return ok();
  if (db.use_source_ssh) {
    if (!row.secret.ssh_sign_in) return Error(texts::kYouCanReuseSshConnectionOnlyWithSftp);
    return ok();
  }
  TRY(ssh::validate_ssh_auth(db.ssh.auth));
  return ssh::check_ssh_endpoint(db.ssh.host, db.ssh.port, db.ssh.username, db.ssh.host_key);
}

Result<void> validate_project_name_and_domain(const Profile& profile) {
  const std::vector<char32_t> name = code_points(profile.name);
  const bool blank = std::all_of(name.begin(), name.end(), is_unicode_space);
  if (blank || name.size() > kMaxProjectNameCodePoints) return Error(texts::kEnterProjectNameOfUpTo200Characters);
  if (profile.domain.size() > kMaxDomainBytes) return Error(texts::kDomainFieldIsTooLong);
  return ok();
}

}  // namespace moor::desktop
