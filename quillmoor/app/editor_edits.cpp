/*
 * Builds a ProjectEditor from a profile and applies edits to it, keeping two views in step: the
 * typed settings in project and the raw strings in field_texts. Text edits change field_texts and
 * leave project's matching values alone, apart from clearing a host key, so the strings hold what
 * was typed until they are converted. Toggles and choices write to project directly. Changing the
 * source kind or the engine/transport pair first parks the current state in a stash, then restores
 * the state parked for the new value or starts from defaults. Edits that make a crawl preview, a
 * host key's trust or a typed secret stale drop it in the same call.
 */
#include "quillmoor/app/editor_edits.h"

#include <utility>
#include <vector>

#include "moor-core/database/database_settings.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/web/white_space.h"
#include "quillmoor/app/overloaded.h"

namespace quillmoor {

namespace {

// Joins with single spaces for a one-line field: {"/a", "/b"} becomes "/a /b", and an empty list
// becomes an empty text.
std::string join_list(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ' ';
    out += item;
  }
  return out;
}

// Swaps the whole connection, including the database section and its own stash, for that of
// another kind. The lock is judged by the kind being left, not the one chosen. Both early returns
// come before anything is moved, so a refused or repeated choice leaves the editor and its preview
// as they were.
void choose_kind(ProjectEditor& editor, moor::SourceKind value) {
  moor::Profile& project = editor.project;
  if (project.connection_locked && moor::source::source_kind_row(project.source.kind).locks_after_first_archive)
    return;
  if (project.source.kind == value) return;
  editor.crawl_preview.reset();
  // The name belongs to the project, not to the kind. It is taken out before the texts are parked
  // and put back at the end; otherwise returning to a kind would bring back the name typed when
  // that kind was left.
  std::optional<std::string> name;
  if (editor.field_texts.contains(Field::Name)) {
    name = std::string(editor.field_texts.get(Field::Name));
    editor.field_texts.erase(Field::Name);
  }

  // std::exchange leaves the texts, the database section and the database stash empty, so nothing
  // of the old kind shows through if the new one starts from defaults.
  KindStash stash;
  stash.source = std::move(project.source);
  stash.database = std::exchange(project.database, std::nullopt);
  stash.field_texts = std::exchange(editor.field_texts, {});
  stash.database_stash = std::exchange(editor.database_stash, {});
  stash.source_host_key_trusted = editor.source_host_key_trusted;
  stash.database_host_key_trusted = editor.database_host_key_trusted;
  // Read from the stash because project.source has been moved from, and kept in a local because
  // the next call moves the stash as well.
  const moor::SourceKind previous_kind = stash.source.kind;
  editor.kind_stash.insert_or_assign(previous_kind, std::move(stash));

  // extract takes the entry out of the map, so the kind now in use has no second, ageing copy in
  // the stash. Going Http, Ftp, Http leaves only Ftp parked.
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
    // Other kinds start without a section, yet fill_database_field_texts below still gives their
    // database fields the default texts.
    if (moor::source::source_kind_row(value).database == moor::source::DatabasePart::Required) {
      project.database = default_database_section();
    }
    editor.source_host_key_trusted = false;
    editor.database_host_key_trusted = false;
    fill_source_field_texts(editor);
    fill_database_field_texts(editor);
  }
  // Reached with the flag set only when the kind just left does not lock; the new connection then
  // starts unlocked.
  project.connection_locked = false;
  if (name) editor.field_texts.set(Field::Name, std::move(*name));
}

// Switches engine and transport as one key, since the stash holds one set of settings, texts and
// trust per pair. Does nothing without a database section or when the pair stays the same. The new
// state comes from the stash, else from the carry-over between PostgreSQL's SSH transports, else
// from defaults.
void choose_database_pair(ProjectEditor& editor, DatabasePair next) {
  if (!editor.project.database) return;
  moor::DatabaseConfig& current = *editor.project.database;
  const DatabasePair now{current.engine, current.transport};
  if (next == now) return;

  // Takes the database texts out of field_texts and leaves the connection's texts there, so only
  // the database part is parked and later merged back.
  FieldTexts split = editor.field_texts.take_database_fields();
  std::optional<DatabaseStash> candidate;
  // A pair used before wins over the carry-over below: its own earlier texts come back, not those
  // typed since under the other transport.
  if (auto node = editor.database_stash.extract(next)) {
    candidate = std::move(node.mapped());
  } else if (now.first == moor::DatabaseEngine::Postgresql && next.first == moor::DatabaseEngine::Postgresql &&
             moor::transport_uses_ssh(now.second) && moor::transport_uses_ssh(next.second)) {
    // Moving a PostgreSQL section between the two SSH transports keeps everything typed.
    candidate = DatabaseStash{current, split.clone(), editor.database_host_key_trusted};
    // Only the copy gets the new transport; current still has the old one and is parked under the
    // old pair.
    candidate->database.transport = next.second;
  }
  // Has to run before project.database is replaced, because current refers to the object inside
  // it. split is moved here, which is why the carry-over above took a clone.
  editor.database_stash.insert_or_assign(now,
                                         DatabaseStash{current, std::move(split), editor.database_host_key_trusted});

  if (candidate) {
    editor.project.database = std::move(candidate->database);
    editor.field_texts.merge(std::move(candidate->field_texts));
    editor.database_host_key_trusted = candidate->database_host_key_trusted;
    return;
  }
  // A pair seen for the first time keeps nothing typed. From mysql/ssh to postgresql the section
  // becomes postgresql/ssh with port 5432, and the host key starts untrusted.
  moor::DatabaseConfig fresh = default_database_section();
  fresh.engine = next.first;
  fresh.transport = next.second;
  fresh.port = next.first == moor::DatabaseEngine::Postgresql ? 5432 : 3306;
  // The site's SSH login is reused by default only for a tunnel, and only if the source kind
  // allows it.
  fresh.use_source_ssh = next.second == moor::DatabaseTransport::SshTunnel &&
                         moor::source::source_kind_row(editor.project.source.kind).database_may_use_source_ssh;
  editor.project.database = std::move(fresh);
  editor.database_host_key_trusted = false;
  fill_database_field_texts(editor);
}

}  // namespace

// Port and region come from the kind's row, so a new kind needs its defaults there and not here.
// The result has no host or secret.
moor::SourceConfig default_source_config(moor::SourceKind kind) {
  moor::SourceConfig source;
  source.kind = kind;
  const moor::source::SourceKindRow& row = moor::source::source_kind_row(kind);
  source.port = row.default_port;
  source.http = moor::HttpOptions{};
  source.auth = moor::SshAuth{};
  source.ftp = moor::FtpOptions{};
  source.s3 = moor::S3Options{};
  source.s3.region = std::string(row.default_region);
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

// The order matters: the saved copy, the trust flags and the name are read before project is moved
// away, while the two fill functions run after it because they read editor.project. A stored host
// key counts as trusted from the start; an empty one does not.
ProjectEditor editor_from_project(moor::Profile project) {
  ProjectEditor editor;
  if (!project.id.empty()) editor.saved_project = project;
  editor.source_host_key_trusted = !project.source.host_key.empty();
  editor.database_host_key_trusted = project.database && !project.database->ssh.host_key.empty();
  editor.field_texts.set(Field::Name, project.name);
  editor.project = std::move(project);
  fill_source_field_texts(editor);
  fill_database_field_texts(editor);
  return editor;
}

// Overwrites the texts without applying any resets, so callers set the trust flags and the preview
// themselves. The Name text is left alone.
void fill_source_field_texts(ProjectEditor& editor) {
  const moor::SourceConfig& s = editor.project.source;
  const bool http = moor::source::source_kind_row(s.kind).crawls;
  FieldTexts& t = editor.field_texts;
  // source.root serves two fields: kinds that crawl show it as the start URL, the others as the
  // root folder. The field not in use is set to empty so that it holds no stale value.
  t.set(Field::StartUrl, http ? s.root : std::string());
  t.set(Field::Host, s.host);
  t.set(Field::Port, std::to_string(s.port));
  t.set(Field::Username, s.username);
  t.set(Field::Root, http ? std::string() : s.root);
  t.set(Field::Password, std::string());
  t.set(Field::S3Region, s.s3.region);
  t.set(Field::S3Endpoint, s.s3.endpoint);
  t.set(Field::PrivateKeyPath, s.auth.private_key);
  t.set(Field::FtpCaCertificate, s.ftp.ca_certificate);
  t.set(Field::MaxPages, std::to_string(s.http.max_pages));
  t.set(Field::MaxDepth, std::to_string(s.http.max_depth));
  t.set(Field::MaxMegabytes, std::to_string(s.http.max_megabytes));
  // Crawling kinds keep this number in their http options, the others in the source itself.
  t.set(Field::ParallelDownloads, std::to_string(http ? s.http.parallel_downloads : s.parallel_downloads));
  t.set(Field::AdditionalUrls, join_list(s.http.additional_urls));
  t.set(Field::IncludePaths, join_list(s.http.include_paths));
  t.set(Field::ExcludePaths, join_list(s.http.exclude_paths));
  t.set(Field::ResourceTypes, join_list(s.http.resource_types));
  t.set(Field::CdnOrigins, join_list(s.http.cdn_origins));
  t.set(Field::Cookies, std::string());
}

// Works on a copy so that a missing section can fall back to the defaults. The fields then have
// texts although project.database stays empty; a new project shows 3306 as its database port.
void fill_database_field_texts(ProjectEditor& editor) {
  const moor::DatabaseConfig d = editor.project.database ? *editor.project.database : default_database_section();
  FieldTexts& t = editor.field_texts;
  t.set(Field::DbHost, d.host);
  t.set(Field::DbPort, std::to_string(d.port));
  t.set(Field::DbUsername, d.username);
  t.set(Field::DbName, d.name);
  t.set(Field::DbPassword, std::string());
  t.set(Field::DbClientPath, d.client_path);
  t.set(Field::DbCaCertificate, d.ca_certificate);
  t.set(Field::DbMaxMegabytes, std::to_string(d.max_megabytes));
  t.set(Field::DbTimeoutMinutes, std::to_string(d.timeout_minutes));
  t.set(Field::DbSshHost, d.ssh.host);
  t.set(Field::DbSshPort, std::to_string(d.ssh.port));
  t.set(Field::DbSshUsername, d.ssh.username);
  t.set(Field::DbSshPassword, std::string());
  t.set(Field::DbSshPrivateKeyPath, d.ssh.auth.private_key);
}

// The resets compare the old text with the new one, so they run before the new text is stored at
// the end. old is only a view of the stored text and must not be used after that.
void set_editor_field_text(ProjectEditor& editor, Field field_id, std::string&& text) {
  const std::string_view old = editor.field_texts.get(field_id);
  // Typing the same text again resets nothing: "22" over "22" keeps the host key. A secret is
  // wiped here because this path never hands it to the store.
  if (old == text) {
    if (is_secret_field(field_id)) moor::wipe_string(text);
    return;
  }
  const bool crawl = moor::source::source_kind_row(editor.project.source.kind).crawls;
  switch (field_id) {
    case Field::StartUrl:
    case Field::MaxPages:
    case Field::MaxDepth:
    case Field::MaxMegabytes:
    case Field::ParallelDownloads:
    case Field::AdditionalUrls:
    case Field::IncludePaths:
    case Field::ExcludePaths:
    case Field::ResourceTypes:
    case Field::CdnOrigins: editor.crawl_preview.reset(); break;
    // These two fields affect the preview only for kinds that crawl; for the others the password
    // is just a sign-in secret.
    case Field::Password:
    case Field::Cookies:
      if (crawl) editor.crawl_preview.reset();
      break;
    case Field::Host:
    case Field::Port:
      editor.project.source.host_key.clear();
      editor.source_host_key_trusted = false;
      break;
    case Field::DbSshHost:
    case Field::DbSshPort:
      if (editor.project.database) editor.project.database->ssh.host_key.clear();
      editor.database_host_key_trusted = false;
      break;
    default:  // the other fields reset nothing
      break;
  }
  if (field_id == Field::Username && crawl) editor.crawl_preview.reset();
  // Applies only to kinds whose row has a same_account rule. Spaces around the value do not make a
  // new account: "AKIA" to " AKIA " keeps the typed secret, "AKIA" to "AKIB" erases it.
  if ((field_id == Field::Username || field_id == Field::S3Endpoint) &&
      moor::source::source_kind_row(editor.project.source.kind).secret.same_account != nullptr &&
      moor::web::trim_space(old) != moor::web::trim_space(text)) {
    // A new account (access key ID or endpoint) must not keep the secret typed for the old one: the
    // rule of moor::s3::same_s3_account, applied here to the one field being typed.
    editor.field_texts.erase(Field::Password);
  }
  editor.field_texts.set(field_id, std::move(text));
}

void set_editor_toggle(ProjectEditor& editor, Toggle toggle, bool value) {
  moor::SourceConfig& s = editor.project.source;
  // Drops the preview even when the flag already had this value.
  auto preview_flag = [&](bool& flag) {
    editor.crawl_preview.reset();
    flag = value;
  };
  switch (toggle) {
    case Toggle::SourceHostKeyTrusted: editor.source_host_key_trusted = value; break;
    case Toggle::DatabaseHostKeyTrusted: editor.database_host_key_trusted = value; break;
    case Toggle::FtpAllowInsecure: s.ftp.allow_insecure = value; break;
    case Toggle::S3IncludeVersions: s.s3.include_versions = value; break;
    case Toggle::RespectRobots: preview_flag(s.http.respect_robots); break;
    case Toggle::RestrictToSection: preview_flag(s.http.restrict_to_section); break;
    case Toggle::UseSitemap: preview_flag(s.http.use_sitemap); break;
    case Toggle::BasicAuth: preview_flag(s.http.basic_auth); break;
    case Toggle::UseCookies: preview_flag(s.http.use_cookies); break;
    case Toggle::BrowserRender: preview_flag(s.http.browser_render); break;
    // Switching either way empties the stash and refills the texts, so off and on again gives the
    // default section and nothing typed earlier comes back.
    case Toggle::Database:
      if (value) {
        editor.project.database = default_database_section();
        editor.project.database->use_source_ssh = moor::source::source_kind_row(s.kind).database_may_use_source_ssh;
      } else {
        editor.project.database.reset();
      }
      editor.database_stash.clear();
      editor.database_host_key_trusted = false;
      fill_database_field_texts(editor);
      break;
    // This and the next two toggles are ignored while there is no database section.
    case Toggle::UseSourceSsh:
      if (editor.project.database) editor.project.database->use_source_ssh = value;
      break;
    case Toggle::IncludeRoutines:
      if (editor.project.database) editor.project.database->include_routines = value;
      break;
    case Toggle::IncludeEvents:
      if (editor.project.database) editor.project.database->include_events = value;
      break;
  }
}

void set_editor_choice(ProjectEditor& editor, const Choice& choice) {
  std::optional<moor::DatabaseConfig>& database = editor.project.database;
  std::visit(Overloaded{
                 [&](const ChooseSourceKind& c) { choose_kind(editor, c.kind); },
                 [&](const ChooseSshAuthMethod& c) {
                   if (c.target == SshTarget::Site) {
                     // Choosing the current method again must not erase the typed secret; a real
                     // change must, since a password does not fit as a key's passphrase.
                     if (editor.project.source.auth.method == c.method) return;
                     editor.project.source.auth.method = c.method;
                     editor.field_texts.erase(Field::Password);
                     return;
                   }
                   if (!database || database->ssh.auth.method == c.method) return;
                   database->ssh.auth.method = c.method;
                   editor.field_texts.erase(Field::DbSshPassword);
                 },
                 [&](const ChooseDatabaseTlsMode& c) {
                   if (database) database->tls_mode = c.mode;
                 },
                 [&](const ChooseDatabaseEngine& c) {
                   if (!database) return;
                   // Only PostgreSQL dumps through a tunnel; another engine falls back to a direct connection.
                   const bool tunnel_kept = database->transport != moor::DatabaseTransport::SshTunnel ||
                                            c.engine == moor::DatabaseEngine::Postgresql;
                   // postgresql/ssh-tunnel to MySQL gives mysql/direct, while mysql/ssh to
                   // PostgreSQL keeps ssh.
                   choose_database_pair(editor, {c.engine, tunnel_kept ? database->transport.value()
                                                                       : moor::DatabaseTransport::Direct});
                 },
                 [&](const ChooseDatabaseTransport& c) {
                   if (database) choose_database_pair(editor, {database->engine, c.transport});
                 },
             },
             choice);
}

// Reading the same key again keeps the user's trust. Any other key, also the first one after a
// server change, has to be confirmed anew.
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
