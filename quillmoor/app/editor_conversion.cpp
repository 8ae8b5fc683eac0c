/*
 * Turns the texts typed in the project editor into settings records and stops at the first bad
 * field with its error. build_source_settings copies the project's source and overwrites the
 * fields that its kind uses. build_project_settings calls it first, since the resulting kind
 * decides whether the database part stays and how the source secret is built. Secrets go into
 * their own members of the draft, apart from the project record. The editor is only read, so a
 * failed conversion leaves the form as it was.
 */
#include "quillmoor/app/editor_conversion.h"

#include <limits>

#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/records/http_secrets.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/http_credentials.h"
#include "moor-core/web/scope/http_settings_check.h"

namespace quillmoor {

namespace {

std::string trimmed(const ProjectEditor& editor, Field id) { return std::string(trimmed_field(editor, id)); }
std::string raw(const ProjectEditor& editor, Field id) { return std::string(raw_field(editor, id)); }

// Reads the text untrimmed, so spaces at either end remain part of the secret. A field of spaces
// alone is therefore a secret and not a blank.
std::optional<moor::SecretBuffer> secret_unless_empty(const ProjectEditor& editor, Field id) {
  std::string_view text = raw_field(editor, id);
  if (text.empty()) return std::nullopt;
  return moor::SecretBuffer(text);
}

moor::Result<void> fill_http(const ProjectEditor& editor, moor::SourceConfig& s) {
  s.root = trimmed(editor, Field::StartUrl);
  s.username = trimmed(editor, Field::Username);
  s.http.max_pages = TRY(parse_count_field(editor, Field::MaxPages, moor::texts::kPageLimit));
  s.http.max_depth = TRY(parse_count_field(editor, Field::MaxDepth, moor::texts::kLinkDepth));
  s.http.max_megabytes = TRY(parse_count_field(editor, Field::MaxMegabytes, moor::texts::kDownloadSize));
  s.http.parallel_downloads =
      TRY(parse_count_field(editor, Field::ParallelDownloads, moor::texts::kParallelDownloads));
  s.http.additional_urls = split_list_field(editor, Field::AdditionalUrls);
  s.http.include_paths = split_list_field(editor, Field::IncludePaths);
  s.http.exclude_paths = split_list_field(editor, Field::ExcludePaths);
  s.http.resource_types = split_list_field(editor, Field::ResourceTypes);
  s.http.cdn_origins = split_list_field(editor, Field::CdnOrigins);
  // Runs last because it checks the filled options together with the start address.
  return moor::web::validate_http_source(s.http, s.root);
}

moor::Result<void> fill_server(const ProjectEditor& editor, moor::SourceConfig& s, const HomeFolder& home) {
  s.root = trimmed(editor, Field::Root);
  s.host = trimmed(editor, Field::Host);
  s.port = TRY(parse_port_field(editor, Field::Port, moor::texts::kServerPort));
  s.username = trimmed(editor, Field::Username);
  s.ftp.ca_certificate = raw(editor, Field::FtpCaCertificate);
  s.parallel_downloads = TRY(parse_count_field(editor, Field::ParallelDownloads, moor::texts::kParallelDownloads));
  // The cast would turn a count above the signed maximum into a negative number. With the limit,
  // 9223372036854775808 becomes 9223372036854775807, so the check still sees a very large count.
  const std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
  TRY(moor::snapshot::validate_parallel_downloads(static_cast<std::int64_t>(std::min(s.parallel_downloads, limit))));
  if (moor::source::source_kind_row(s.kind).secret.ssh_sign_in) {
    // A host key is kept only while the editor marks it as trusted; otherwise the key copied from
    // the project is dropped.
    if (!editor.source_host_key_trusted) s.host_key.clear();
    if (s.auth.method == moor::SshAuthMethod::Key) {
      s.auth.private_key = TRY(expand_home_path(editor, Field::PrivateKeyPath, home));
      return {};
    }
  }
  // Without key sign-in the path is kept just as typed. Expanding it could fail, and a field that
  // is not in use would then block the whole form.
  s.auth.private_key = raw(editor, Field::PrivateKeyPath);
  return {};
}

moor::Result<void> fill_database(const ProjectEditor& editor, moor::SourceKind kind, moor::DatabaseConfig& d,
                                 const HomeFolder& home) {
  // The flag survives only when the transport uses SSH and the source kind allows sharing its
  // connection. It is settled first because it decides below whether the database's own SSH fields
  // are read.
  d.use_source_ssh = d.use_source_ssh && moor::transport_uses_ssh(d.transport) &&
                     moor::source::source_kind_row(kind).database_may_use_source_ssh;
  d.host = trimmed(editor, Field::DbHost);
  d.port = TRY(parse_port_field(editor, Field::DbPort, moor::texts::kDatabasePort));
  d.username = trimmed(editor, Field::DbUsername);
  d.name = trimmed(editor, Field::DbName);
  d.client_path = raw(editor, Field::DbClientPath);
  d.ca_certificate = raw(editor, Field::DbCaCertificate);
  d.max_megabytes = TRY(parse_count_field(editor, Field::DbMaxMegabytes, moor::texts::kMaximumDumpSize));
  d.timeout_minutes = TRY(parse_count_field(editor, Field::DbTimeoutMinutes, moor::texts::kDumpTimeout));
  // When this is skipped, the SSH settings copied from the project stay as they are, and errors in
  // those fields are not reported.
  if (moor::transport_uses_ssh(d.transport) && !d.use_source_ssh) {
    d.ssh.host = trimmed(editor, Field::DbSshHost);
    d.ssh.port = TRY(parse_port_field(editor, Field::DbSshPort, moor::texts::kDatabaseSshPort));
    d.ssh.username = trimmed(editor, Field::DbSshUsername);
    d.ssh.auth.private_key = d.ssh.auth.method == moor::SshAuthMethod::Key
                                 ? TRY(expand_home_path(editor, Field::DbSshPrivateKeyPath, home))
                                 : raw(editor, Field::DbSshPrivateKeyPath);
    if (!editor.database_host_key_trusted) d.ssh.host_key.clear();
  }
  return {};
}

}  // namespace

moor::Result<moor::SourceConfig> build_source_settings(const ProjectEditor& editor, const HomeFolder& home) {
  // Starting from a copy carries over the settings that have no text field here, such as the kind
  // and the sign-in method.
  moor::SourceConfig s = editor.project.source;
  switch (s.kind) {
    case moor::SourceKind::Http: TRY(fill_http(editor, s)); break;
    case moor::SourceKind::Ftp:
    case moor::SourceKind::Ftps:
    case moor::SourceKind::Sftp: TRY(fill_server(editor, s, home)); break;
    case moor::SourceKind::S3:
      s.host = trimmed(editor, Field::Host);
      s.username = trimmed(editor, Field::Username);
      // Taken untrimmed, unlike the root of an HTTP or server source, so spaces at its ends are
      // kept.
      s.root = raw(editor, Field::Root);
      s.s3.region = trimmed(editor, Field::S3Region);
      s.s3.endpoint = trimmed(editor, Field::S3Endpoint);
      TRY(moor::s3::validate_s3_settings(s));
      break;
    case moor::SourceKind::Kubernetes:
      s.root = TRY(expand_home_path(editor, Field::Root, home));
      s.username = trimmed(editor, Field::Username);
      // For this kind the host field is expanded like a path, the same way as the root above.
      s.host = TRY(expand_home_path(editor, Field::Host, home));
      TRY(moor::kubernetes::validate_kubernetes_settings(s));
      break;
    case moor::SourceKind::Database:
    case moor::SourceKind::Local:
    // These kinds take nothing from the text fields; the copied source is returned unchanged.
    case moor::SourceKind::Unknown: break;
  }
  return s;
}

moor::Result<ProjectDraft> build_project_settings(const ProjectEditor& editor, const HomeFolder& home) {
  ProjectDraft draft;
  draft.project = editor.project;
  draft.project.name = trimmed(editor, Field::Name);
  draft.project.domain.clear();
  draft.project.source = TRY(build_source_settings(editor, home));
  const moor::SourceKind kind = draft.project.source.kind;
  // Must come before the database part is filled, or bad texts in database fields that no longer
  // apply would fail the build.
  if (!moor::source::source_kind_takes_database(kind)) draft.project.database.reset();
  if (draft.project.database) {
    TRY(fill_database(editor, kind, *draft.project.database, home));
    // The password is left unset only when the connection counts as unchanged and the field is
    // blank. After a change of engine, a blank field gives a password that is present but empty,
    // which is not the same as unset.
    if (!(database_connection_unchanged(editor) && raw_field(editor, Field::DbPassword).empty())) {
      draft.database_password = moor::SecretBuffer(raw_field(editor, Field::DbPassword));
    }
  }
  draft.database_ssh_password = secret_unless_empty(editor, Field::DbSshPassword);
  // Kinds with a sign-in document pack password and cookies into one secret; for the others the
  // secret is the password text itself.
  if (moor::source::source_kind_row(kind).secret.sign_in_document) {
    draft.source_secret = TRY(http_credentials_from_form(editor));
  } else {
    draft.source_secret = secret_unless_empty(editor, Field::Password);
  }
  return draft;
}

moor::Result<std::pair<std::string, std::uint16_t>> parse_ssh_endpoint(const ProjectEditor& editor,
                                                                       SshTarget target) {
  const bool site = target == SshTarget::Site;
  std::string host = trimmed(editor, site ? Field::Host : Field::DbSshHost);
  if (host.empty()) return moor::Error(moor::texts::kEnterSshServer);
  const std::uint16_t port =
      TRY(parse_port_field(editor, site ? Field::Port : Field::DbSshPort, moor::texts::kSshPort));
  // A port that parses as 0 gets its own error here instead of being replaced by a default.
  if (port == 0) return moor::Error(moor::texts::kSshPortMustBeBetween1And65535);
  return std::pair{std::move(host), port};
}

std::optional<moor::SecretBuffer> typed_password(const ProjectEditor& editor) {
  return secret_unless_empty(editor, Field::Password);
}

moor::Result<std::optional<moor::SecretBuffer>> http_credentials_from_form(const ProjectEditor& editor) {
  const moor::HttpOptions& http = editor.project.source.http;
  if (!http.basic_auth && !http.use_cookies) return std::optional<moor::SecretBuffer>();
  // Text left in the field of a switched-off option is ignored. With cookies on and basic sign-in
  // off, a password typed earlier is not encoded, and if the cookies are blank too the result is
  // no secret at all.
  std::string_view password = http.basic_auth ? raw_field(editor, Field::Password) : std::string_view();
  std::string_view cookies = http.use_cookies ? raw_field(editor, Field::Cookies) : std::string_view();
  if (password.empty() && cookies.empty()) return std::optional<moor::SecretBuffer>();
  return std::optional<moor::SecretBuffer>(
      TRY(moor::encode_http_secrets(moor::web::http_secrets_from_form(password, cookies))));
}

bool database_connection_unchanged(const ProjectEditor& editor) {
  if (!editor.saved_project || !editor.saved_project->database || !editor.project.database) return false;
  const moor::DatabaseConfig& saved = *editor.saved_project->database;
  const moor::DatabaseConfig& now = *editor.project.database;
  if (saved.engine != now.engine) return false;
  if (saved.transport == now.transport) return true;
  // Only PostgreSQL may switch between two SSH transports and still count as unchanged, and then
  // host, port, user and database name must all equal the saved ones. With 5432 saved, "5433" in
  // the port field gives false.
  if (now.engine != moor::DatabaseEngine::Postgresql || !moor::transport_uses_ssh(saved.transport) ||
      !moor::transport_uses_ssh(now.transport)) {
    return false;
  }
  // The typed port is parsed here again because the project copy does not hold it yet. Text that
  // is no valid port counts as a change, not as an error.
  const auto port = parse_unsigned_text(raw_field(editor, Field::DbPort), std::numeric_limits<std::uint16_t>::max());
  return trimmed_field(editor, Field::DbHost) == saved.host && port && *port == saved.port &&
         trimmed_field(editor, Field::DbUsername) == saved.username &&
         trimmed_field(editor, Field::DbName) == saved.name;
}

std::string saved_password_placeholder(const ProjectEditor& editor) {
  if (!editor.saved_project) return {};
  const moor::SourceConfig& saved = editor.saved_project->source;
  const moor::SourceConfig& now = editor.project.source;
  if (saved.kind != now.kind || saved.auth.method != now.auth.method) return {};
  // A secret that belongs to its account is not kept once the account changes.
  const auto same_account = moor::source::source_kind_row(now.kind).secret.same_account;
  if (same_account != nullptr) {
    // The project copy does not follow the typing, so the typed user name and endpoint are put
    // into a copy before the accounts are compared. Otherwise a changed account would still look
    // like the saved one.
    moor::SourceConfig edited = now;
    edited.username = trimmed(editor, Field::Username);
    edited.s3.endpoint = trimmed(editor, Field::S3Endpoint);
    if (!same_account(saved, edited)) return {};
  }
  return moor::texts::kLeaveBlankToKeepSavedPassword.str();
}

}  // namespace quillmoor
