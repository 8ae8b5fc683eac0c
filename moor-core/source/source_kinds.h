#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/project_attachments.h"
#include "moor-core/snapshot/archive_checks.h"
#include "moor-core/source/open_source.h"
#include "moor-core/source/source_check.h"

namespace moor::source {

// Whether a source needs a secret from the credential store.
enum class SecretNeed : std::uint8_t { None, Optional, Required };

// What a kind keeps in the credential store for its source. Service names
// are the part after the product's prefix ("ftp" for
// "app.quillmoor.desktop.ftp").
struct SourceSecretPolicy {
  // The service of the source's secret; empty: the kind keeps none.
  std::string_view service{};
  // The secret follows the SSH sign-in method: required for a password, an
  // optional key passphrase kept under `key_service`, none for the agent.
  bool ssh_sign_in = false;
  std::string_view key_service{};
  // Without SSH sign-in: whether a job needs the stored secret.
  SecretNeed need = SecretNeed::None;
  // The service earlier versions kept this kind's secret under; read when
  // the kind's own entry is absent.
  std::string_view earlier_service{};
  // Earlier versions named the entry by the project id alone.
  bool entries_named_by_project_id = false;
  // The secret is the crawl's sign-in document (password and cookies),
  // written only when the crawl settings ask for it, never a typed password.
  bool sign_in_document = false;
  // The form a secret must have to be saved or used, failing with the
  // kind's own text (an empty secret: the text that asks for one); null:
  // any secret will do.
  Result<void> (*check)(std::string_view secret) = nullptr;
  // The secret belongs to the account it was typed for, not to the project:
  // a save keeps the stored secret only while this holds between the stored
  // and the edited settings, and must be given it again otherwise (checked
  // by `check`, which such a kind has); null: the secret is the project's.
  bool (*same_account)(const SourceConfig& stored, const SourceConfig& edited) = nullptr;
};

// Which database part a project of the kind may have.
enum class DatabasePart : std::uint8_t {
  Allowed,   // a database dump beside the source's files
  Required,  // database-only: the dump is the whole backup
  Refused,   // a project with a database is refused
  Dropped,   // a stored database part is dropped on reading and checking
};

// What the settings checks of a save are told besides the project.
struct SettingsCheckOptions {
  bool local_allowed = false;  // "local" projects are still admitted (tests of old catalogs)
};

// Which folder browser the editor may open on the kind's server.
enum class FolderBrowserKind : std::uint8_t { None, Sftp, Ftp };

// What the window shows as a project's address when it has no domain.
enum class ProjectAddress : std::uint8_t {
  Host,          // the source's server
  Root,          // the source's root (the start URL, the folder)
  DatabaseHost,  // the database's server, if any
};

// Everything that differs by source kind, in one row per kind. The rest of
// the program asks the row, never the kind.
struct SourceKindRow {
  SourceKind kind = SourceKind::Unknown;
  // The kind's name in the window ("HTTP / HTTPS", "SSH / SFTP", ...).
  TextPair label;
  // The editor offers the kind for a project.
  bool offered = false;

  // Opens the source for a backup (open_source); null: "Source protocol not
  // implemented in this version".
  Result<OpenSource> (*open)(const SourceConfig&, const SecretBuffer*, const SourceContext&) = nullptr;
  // The editor's connection test (check_source_connection); null: "This
  // connection type is no longer supported".
  Result<void> (*check)(const SourceConfig&, const SecretBuffer*, const SourceCheckSteps&) = nullptr;
  // The settings checks of a save, after the database part was checked
  // (validate_source_settings); null: the kind is refused.
  Result<void> (*validate)(Profile&, const SettingsCheckOptions&) = nullptr;
  FolderBrowserKind browser = FolderBrowserKind::None;
  // The checks this kind adds to every read of its archives; null: the
  // archive format's own only.
  const snapshot::ArchiveChecks& (*archive_checks)() = nullptr;

  SourceSecretPolicy secret;
  DatabasePart database = DatabasePart::Allowed;
  // The files the source's settings may point at, which a project file
  // carries (a key file only while signing in with a key).
  std::vector<AttachmentKind> attachments;
  // Why a project of this kind cannot be exported or imported as a project
  // file; none: it can.
  std::optional<TextPair> export_refusal;
  std::optional<TextPair> import_refusal;
  // The connection type is locked once an archive exists.
  bool locks_after_first_archive = true;
  // The source lists and copies in one walk: a job announces its
  // connection before opening it instead of a listing phase after it.
  bool walks_while_copying = false;

  // What the editor puts in a fresh source of the kind.
  std::uint16_t default_port = 22;
  std::string_view default_region;
  // The source is a website crawl: its root is the start URL and its
  // settings the crawl's, the editor previews the crawl, and a job keeps a
  // checkpoint the next run resumes from.
  bool crawls = false;
  // The source is a folder of this computer: a backup of it is admitted
  // only where the catalog still admits local folders, and the archive
  // folder keeps out of it.
  bool backs_up_local_folder = false;
  // The window may save, test and back up a project of the kind; otherwise
  // it only shows one that earlier versions stored.
  bool window_may_use = true;
  // The window offers a project's export; otherwise its button is drawn
  // disabled (the export is refused whatever the project's settings).
  bool window_may_export = true;
  // A database part may reach its server through the source's own SSH
  // connection instead of one of its own.
  bool database_may_use_source_ssh = false;
  ProjectAddress address = ProjectAddress::Host;
};

// The row of a kind; Unknown has a row that offers, opens and checks nothing.
// Built once; lives for the whole program; any thread.
[[nodiscard]] const SourceKindRow& source_kind_row(SourceKind kind);

// Every kind's row but Unknown's, in the order the window lists them.
[[nodiscard]] std::span<const SourceKindRow> source_kind_rows();

// Whether a source of the kind, signing in with `method` where it signs in
// over SSH, needs its stored secret.
[[nodiscard]] SecretNeed source_secret_need(SourceKind kind, SshAuthMethod method);

// The service (after the product's prefix) of the source's secret: the key
// service for an SSH sign-in with a key; empty when the kind keeps none.
[[nodiscard]] std::string_view source_secret_service(SourceKind kind, bool key_authentication);

// Whether a project of the kind may have a database part.
[[nodiscard]] bool source_kind_takes_database(SourceKind kind);

// "Local folder connections are no longer supported": a save of a kind that
// is refused (unknown, "local" where not admitted, or with a database part
// its kind refuses).
[[nodiscard]] Error source_kind_refused();

// The source's part of a save's settings checks, by its kind's row: the
// database part ("Configure a database to use database-only mode" for a
// "database" project without one, source_kind_refused for a database the
// kind refuses; a dropped part is removed), then the kind's own checks:
// "ftp"/"ftps" the FTP settings and folder; "http" the start URL, which then
// replaces `root` in its normalised form (and gives an empty `domain` the
// URL's host), then the crawl settings; "sftp" the remote folder, parallel
// downloads, the SSH sign-in method and endpoint; "s3" the bucket settings;
// "kubernetes" its settings; "local" an existing folder when admitted. Any
// other kind: source_kind_refused. May change `profile` as said. Any
// thread; no I/O except the "local" folder test and the key file test of
// the SSH sign-in check.
[[nodiscard]] Result<void> validate_source_settings(Profile& profile, const SettingsCheckOptions& options);

}  // namespace moor::source
