#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillmoor/app/editor_state.h"

// Building the project editor and applying every edit to it. Main thread,
// inside update; nothing blocks, nothing touches the disk or the network.
namespace quillmoor {

// A new "http" project with the defaults.
[[nodiscard]] ProjectEditor new_project_editor();
// The editor of `project`: saved_project is a copy when the id is not empty;
// the trust flags follow the stored host keys; the texts are filled from it.
[[nodiscard]] ProjectEditor editor_from_project(moor::Profile project);

// The connection fields' texts (Field::StartUrl to Field::Cookies) from the source (secrets empty), replacing what
// was there.
void fill_source_field_texts(ProjectEditor& editor);
// The database fields' texts from the database section, or from the default section.
void fill_database_field_texts(ProjectEditor& editor);

// Stores a typed text with its resets: a new start URL, limit or list drops
// the crawl preview; a new server or port forgets the host key and its trust;
// a new S3 access key ID or endpoint forgets the typed secret key.
// A secret field's `text` is wiped where it lies.
void set_editor_field_text(ProjectEditor& editor, Field field, std::string&& text);
void set_editor_toggle(ProjectEditor& editor, Toggle toggle, bool value);
// Connection kind, sign-in methods, engine, transport and TLS mode; the kind
// and the engine/transport pair swap their typed state through the stashes.
void set_editor_choice(ProjectEditor& editor, const Choice& choice);
// A host key read by the fingerprint operation; a changed key is untrusted.
void set_editor_host_key(ProjectEditor& editor, SshTarget target, std::string key);

[[nodiscard]] moor::SourceConfig default_source_config(moor::SourceKind kind);
// The default database settings with transport "direct".
[[nodiscard]] moor::DatabaseConfig default_database_section();

}  // namespace quillmoor
