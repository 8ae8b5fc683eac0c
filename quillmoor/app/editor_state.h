#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "moor-core/json/uuid.h"
#include "moor-core/records/profile.h"
#include "moor-core/web/crawl/site_backup.h"
#include "quillmoor/app/editor_field.h"
#include "quillmoor/app/field_texts.h"

// The project editor's state: the project being edited, everything typed as
// raw text by field (secrets in wiped buffers), and the typed state of every connection
// kind and database engine/transport pair visited, so switching back and
// forth loses nothing. Owned by the application state; main thread only.
namespace quillmoor {

// Which SSH server a fingerprint, endpoint or sign-in method is about.
enum class SshTarget : std::uint8_t { Site, Database };

// The choices of the editor's button rows, each with the value it picks.
struct ChooseSourceKind {
  moor::SourceKind kind = moor::SourceKind::Unknown;
  friend bool operator==(const ChooseSourceKind&, const ChooseSourceKind&) = default;
};
struct ChooseSshAuthMethod {
  SshTarget target = SshTarget::Site;
  moor::SshAuthMethod method = moor::SshAuthMethod::Unknown;
  friend bool operator==(const ChooseSshAuthMethod&, const ChooseSshAuthMethod&) = default;
};
struct ChooseDatabaseEngine {
  moor::DatabaseEngine engine = moor::DatabaseEngine::Unknown;
  friend bool operator==(const ChooseDatabaseEngine&, const ChooseDatabaseEngine&) = default;
};
struct ChooseDatabaseTransport {
  moor::DatabaseTransport transport = moor::DatabaseTransport::Unknown;
  friend bool operator==(const ChooseDatabaseTransport&, const ChooseDatabaseTransport&) = default;
};
struct ChooseDatabaseTlsMode {
  moor::DatabaseTlsMode mode = moor::DatabaseTlsMode::Unknown;
  friend bool operator==(const ChooseDatabaseTlsMode&, const ChooseDatabaseTlsMode&) = default;
};
using Choice = std::variant<ChooseSourceKind, ChooseSshAuthMethod, ChooseDatabaseEngine, ChooseDatabaseTransport,
                            ChooseDatabaseTlsMode>;

// (engine, transport)
using DatabasePair = std::pair<moor::DatabaseEngine, moor::DatabaseTransport>;

// The typed state of one engine/transport pair of the database section.
struct DatabaseStash {
  moor::DatabaseConfig database;
  FieldTexts field_texts;  // the database section's fields only
  bool database_host_key_trusted = false;
};

// The typed state of one connection kind (every text but the name).
struct KindStash {
  moor::SourceConfig source;
  std::optional<moor::DatabaseConfig> database;
  FieldTexts field_texts;
  std::map<DatabasePair, DatabaseStash> database_stash;
  bool source_host_key_trusted = false;
  bool database_host_key_trusted = false;
};

struct ProjectEditor {
  moor::Profile project;
  std::optional<moor::web::CrawlPreview> crawl_preview;
  // The project as it was when the editor opened; none for a new project.
  std::optional<moor::Profile> saved_project;
  FieldTexts field_texts;
  std::uint64_t crawl_preview_page = 0;
  std::map<moor::SourceKind, KindStash> kind_stash;
  std::map<DatabasePair, DatabaseStash> database_stash;
  bool source_host_key_trusted = false;      // the user confirmed the site's SSH host key
  bool database_host_key_trusted = false;    // the same for the database's SSH server
  std::optional<moor::Uuid> browse_session;  // set by update, never by the edits
};

}  // namespace quillmoor
