#include "quillmoor/app/editor_edits.h"

#include <utility>
#include <vector>

#include "moor-core/database/database_settings.h"
#include "moor-core/web/white_space.h"

namespace quillmoor {

namespace field {
std::optional<std::uint8_t> from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}
}  // namespace field

namespace {

std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

const std::string& text_of(const ProjectEditor& editor, std::uint8_t id) {
  static const std::string empty;
  auto it = editor.field_texts.find(id);
  return it == editor.field_texts.end() ? empty : it->second;
}

FieldTexts split_off_database_texts(FieldTexts& texts) {
  FieldTexts split;
  for (auto it = texts.lower_bound(field::kFirstDatabaseField); it != texts.end();) {
    split.insert(texts.extract(it++));
  }
  return split;
}

void choose_kind(ProjectEditor& editor, moor::SourceKind value) {
  moor::Profile& project = editor.project;
  if (project.connection_locked && project.source.kind != moor::SourceKind::Local) return;
  if (project.source.kind == value) return;
  editor.crawl_preview.reset();
  std::optional<std::string> name;
  if (auto node = editor.field_texts.extract(field::kName)) name = std::move(node.mapped());

  KindStash stash;
  stash.source = std::move(project.source);
  stash.database = std::exchange(project.database, std::nullopt);
  stash.field_texts = std::exchange(editor.field_texts, {});
  stash.database_stash = std::exchange(editor.database_stash, {});
  stash.source_host_key_trusted = editor.source_host_key_trusted;
  stash.database_host_key_trusted = editor.database_host_key_trusted;
  const moor::SourceKind previous_kind = stash.source.kind;
  editor.kind_stash.insert_or_assign(previous_kind, std::move(stash));

  if (auto node = editor.kind_stash.extract(value)) {
    KindStash& restored = node.mapped();
    project.source = std::move(restored.source);
    project.database = std::move(restored.database);
    editor.field_texts = std::move(restored.field_texts);
    editor.database_stash = std::move(restored.database_stash);
    editor.source_host_key_trusted = restored.source_host_key_trusted;
    editor.database_host_key_trusted = restored.database_host_key_trusted;
  } else {
    project.source = default_source_config(value);
    if (value == moor::SourceKind::Database) project.database = default_database_section();
    editor.source_host_key_trusted = false;
    editor.database_host_key_trusted = false;
    fill_source_field_texts(editor);
    fill_database_field_texts(editor);
  }
  project.connection_locked = false;
  if (name) editor.field_texts.insert_or_assign(field::kName, std::move(*name));
}

void choose_database_pair(ProjectEditor& editor, DatabasePair next) {
  if (!editor.project.database) return;
  moor::DatabaseConfig& current = *editor.project.database;
  const DatabasePair now{current.engine, current.transport};
  if (next == now) return;

  FieldTexts split = split_off_database_texts(editor.field_texts);
  std::optional<DatabaseStash> candidate;
  if (auto node = editor.database_stash.extract(next)) {
    candidate = std::move(node.mapped());
  } else if (now.first == moor::DatabaseEngine::Postgresql && next.first == moor::DatabaseEngine::Postgresql &&
             moor::transport_uses_ssh(now.second) && moor::transport_uses_ssh(next.second)) {
    // Moving a PostgreSQL section between the two SSH transports keeps everything typed.
    candidate = DatabaseStash{current, split, editor.database_host_key_trusted};
    candidate->database.transport = next.second;
  }
  editor.database_stash.insert_or_assign(now, DatabaseStash{current, std::move(split), editor.database_host_key_trusted});

  if (candidate) {
    editor.project.database = std::move(candidate->database);
    for (auto& [id, text] : candidate->field_texts) editor.field_texts.insert_or_assign(id, std::move(text));
    editor.database_host_key_trusted = candidate->database_host_key_trusted;
    return;
  }
  moor::DatabaseConfig fresh = default_database_section();
  fresh.engine = next.first;
  fresh.transport = next.second;
  fresh.port = next.first == moor::DatabaseEngine::Postgresql ? 5432 : 3306;
  fresh.use_source_ssh =
      next.second == moor::DatabaseTransport::SshTunnel && editor.project.source.kind == moor::SourceKind::Sftp;
  editor.project.database = std::move(fresh);
  editor.database_host_key_trusted = false;
  fill_database_field_texts(editor);
}

}  // namespace

moor::SourceConfig default_source_config(moor::SourceKind kind) {
  moor::SourceConfig source;
  source.kind = kind;
  source.port = (kind == moor::SourceKind::Ftp || kind == moor::SourceKind::Ftps) ? 21 : 22;
  source.http = moor::HttpOptions{};
  source.auth = moor::SshAuth{};
  source.ftp = moor::FtpOptions{};
  source.s3 = moor::S3Options{};
  if (kind == moor::SourceKind::S3) source.s3.region = "us-east-1";
  source.parallel_downloads = 4;
  return source;
}

moor::DatabaseConfig default_database_section() {
  moor::DatabaseConfig database = moor::database::default_database_config();
  database.transport = moor::DatabaseTransport::Direct;
  return database;
}

ProjectEditor new_project_editor() {
  moor::Profile project;
  project.source = default_source_config(moor::SourceKind::Http);
  return editor_from_project(std::move(project));
}

ProjectEditor editor_from_project(moor::Profile project) {
  ProjectEditor editor;
  if (!project.id.empty()) editor.saved_project = project;
  editor.source_host_key_trusted = !project.source.host_key.empty();
  editor.database_host_key_trusted = project.database && !project.database->ssh.host_key.empty();
  editor.field_texts[field::kName] = project.name;
  editor.project = std::move(project);
  fill_source_field_texts(editor);
  fill_database_field_texts(editor);
  return editor;
}

void fill_source_field_texts(ProjectEditor& editor) {
  const moor::SourceConfig& s = editor.project.source;
  const bool http = s.kind == moor::SourceKind::Http;
  FieldTexts& t = editor.field_texts;
  t[field::kStartUrl] = http ? s.root : std::string();
  t[field::kHost] = s.host;
  t[field::kPort] = std::to_string(s.port);
  t[field::kUsername] = s.username;
  t[field::kRoot] = http ? std::string() : s.root;
  t[field::kPassword] = {};
  t[field::kS3Region] = s.s3.region;
  t[field::kS3Endpoint] = s.s3.endpoint;
  t[field::kPrivateKeyPath] = s.auth.private_key;
  t[field::kFtpCaCertificate] = s.ftp.ca_certificate;
  t[field::kMaxPages] = std::to_string(s.http.max_pages);
  t[field::kMaxDepth] = std::to_string(s.http.max_depth);
  t[field::kMaxMegabytes] = std::to_string(s.http.max_megabytes);
  t[field::kParallelDownloads] = std::to_string(http ? s.http.parallel_downloads : s.parallel_downloads);
  t[field::kAdditionalUrls] = join_list(s.http.additional_urls);
  t[field::kIncludePaths] = join_list(s.http.include_paths);
  t[field::kExcludePaths] = join_list(s.http.exclude_paths);
  t[field::kResourceTypes] = join_list(s.http.resource_types);
  t[field::kCdnOrigins] = join_list(s.http.cdn_origins);
  t[field::kCookies] = {};
}

void fill_database_field_texts(ProjectEditor& editor) {
  const moor::DatabaseConfig d = editor.project.database ? *editor.project.database : default_database_section();
  FieldTexts& t = editor.field_texts;
  t[field::kDbHost] = d.host;
  t[field::kDbPort] = std::to_string(d.port);
  t[field::kDbUsername] = d.username;
  t[field::kDbName] = d.name;
  t[field::kDbPassword] = {};
  t[field::kDbClientPath] = d.client_path;
  t[field::kDbCaCertificate] = d.ca_certificate;
  t[field::kDbMaxMegabytes] = std::to_string(d.max_megabytes);
  t[field::kDbTimeoutMinutes] = std::to_string(d.timeout_minutes);
  t[field::kDbSshHost] = d.ssh.host;
  t[field::kDbSshPort] = std::to_string(d.ssh.port);
  t[field::kDbSshUsername] = d.ssh.username;
  t[field::kDbSshPassword] = {};
  t[field::kDbSshPrivateKeyPath] = d.ssh.auth.private_key;
}

void set_editor_field_text(ProjectEditor& editor, std::uint8_t field_id, std::string text) {
  const std::string& old = text_of(editor, field_id);
  if (old == text) return;
  const bool http = editor.project.source.kind == moor::SourceKind::Http;
  switch (field_id) {
    case field::kStartUrl:
    case field::kMaxPages:
    case field::kMaxDepth:
    case field::kMaxMegabytes:
    case field::kParallelDownloads:
    case field::kAdditionalUrls:
    case field::kIncludePaths:
    case field::kExcludePaths:
    case field::kResourceTypes:
    case field::kCdnOrigins:
      editor.crawl_preview.reset();
      break;
    case field::kPassword:
    case field::kCookies:
      if (http) editor.crawl_preview.reset();
      break;
    case field::kHost:
    case field::kPort:
      editor.project.source.host_key.clear();
      editor.source_host_key_trusted = false;
      break;
    case field::kDbSshHost:
    case field::kDbSshPort:
      if (editor.project.database) editor.project.database->ssh.host_key.clear();
      editor.database_host_key_trusted = false;
      break;
    default:
      break;
  }
  if (field_id == field::kUsername && http) editor.crawl_preview.reset();
  if ((field_id == field::kUsername || field_id == field::kS3Endpoint) && editor.project.source.kind == moor::SourceKind::S3 &&
      moor::web::trim_space(old) != moor::web::trim_space(text)) {
    // A new access key ID or endpoint must not keep the secret key typed for the old one.
    editor.field_texts.erase(field::kPassword);
  }
  editor.field_texts.insert_or_assign(field_id, std::move(text));
}

void set_editor_toggle(ProjectEditor& editor, std::uint8_t toggle_id, bool value) {
  moor::SourceConfig& s = editor.project.source;
  auto preview_flag = [&](bool& flag) {
    editor.crawl_preview.reset();
    flag = value;
  };
  switch (toggle_id) {
    case toggle::kSourceHostKeyTrusted: editor.source_host_key_trusted = value; break;
    case toggle::kDatabaseHostKeyTrusted: editor.database_host_key_trusted = value; break;
    case toggle::kFtpAllowInsecure: s.ftp.allow_insecure = value; break;
    case toggle::kS3IncludeVersions: s.s3.include_versions = value; break;
    case toggle::kRespectRobots: preview_flag(s.http.respect_robots); break;
    case toggle::kRestrictToSection: preview_flag(s.http.restrict_to_section); break;
    case toggle::kUseSitemap: preview_flag(s.http.use_sitemap); break;
    case toggle::kBasicAuth: preview_flag(s.http.basic_auth); break;
    case toggle::kUseCookies: preview_flag(s.http.use_cookies); break;
    case toggle::kBrowserRender: preview_flag(s.http.browser_render); break;
    case toggle::kDatabase:
      if (value) {
        editor.project.database = default_database_section();
        editor.project.database->use_source_ssh = s.kind == moor::SourceKind::Sftp;
      } else {
        editor.project.database.reset();
      }
      editor.database_stash.clear();
      editor.database_host_key_trusted = false;
      fill_database_field_texts(editor);
      break;
    case toggle::kUseSourceSsh:
      if (editor.project.database) editor.project.database->use_source_ssh = value;
      break;
    case toggle::kIncludeRoutines:
      if (editor.project.database) editor.project.database->include_routines = value;
      break;
    case toggle::kIncludeEvents:
      if (editor.project.database) editor.project.database->include_events = value;
      break;
    default:
      break;
  }
}

// A choice button carries the stored text of the kind it picks; it is read
// into the kind here, the one place the editor turns a choice's text into a
// kind.
void set_editor_choice(ProjectEditor& editor, std::uint8_t choice_kind, std::string_view value) {
  switch (choice_kind) {
    case choice::kKind:
      choose_kind(editor, moor::StoredKind<moor::SourceKind>::parse(value));
      break;
    case choice::kSshAuthMethod: {
      const auto method = moor::StoredKind<moor::SshAuthMethod>::parse(value);
      if (editor.project.source.auth.method == method) return;
      editor.project.source.auth.method = method;
      editor.field_texts.erase(field::kPassword);
      break;
    }
    case choice::kDbSshAuthMethod: {
      const auto method = moor::StoredKind<moor::SshAuthMethod>::parse(value);
      if (!editor.project.database || editor.project.database->ssh.auth.method == method) return;
      editor.project.database->ssh.auth.method = method;
      editor.field_texts.erase(field::kDbSshPassword);
      break;
    }
    case choice::kDbTlsMode:
      if (editor.project.database) {
        editor.project.database->tls_mode = moor::StoredKind<moor::DatabaseTlsMode>::parse(value);
      }
      break;
    case choice::kDbEngine:
      if (editor.project.database) {
        const moor::DatabaseConfig& current = *editor.project.database;
        const moor::DatabaseEngine engine = moor::StoredKind<moor::DatabaseEngine>::parse(value);
        // Only PostgreSQL dumps through a tunnel; another engine falls back to a direct connection.
        const bool tunnel_kept =
            current.transport != moor::DatabaseTransport::SshTunnel || engine == moor::DatabaseEngine::Postgresql;
        choose_database_pair(editor, {engine, tunnel_kept ? current.transport.value()
                                                          : moor::DatabaseTransport::Direct});
      }
      break;
    case choice::kDbTransport:
      if (editor.project.database) {
        choose_database_pair(editor, {editor.project.database->engine,
                                      moor::StoredKind<moor::DatabaseTransport>::parse(value)});
      }
      break;
    default:
      break;
  }
}

void set_editor_host_key(ProjectEditor& editor, SshTarget target, std::string key) {
  if (target == SshTarget::Site) {
    if (editor.project.source.host_key == key) return;
    editor.project.source.host_key = std::move(key);
    editor.source_host_key_trusted = false;
    return;
  }
  if (!editor.project.database || editor.project.database->ssh.host_key == key) return;
  editor.project.database->ssh.host_key = std::move(key);
  editor.database_host_key_trusted = false;
}

}  // namespace quillmoor
