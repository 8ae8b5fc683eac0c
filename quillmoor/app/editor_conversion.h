#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "quillmoor/app/editor_fields.h"
#include "quillmoor/app/editor_state.h"

// Turning the editor's texts into the records the service takes. Every
// check runs on the main thread before an operation starts; a failure is one
// user text in the calling thread's language (the first failing step), and
// the editor is left as it was. Pure except for the file tests of the
// source checks.
namespace quillmoor {

// What "Test connection" and "Save project" take. An absent secret means
// "keep what the credential store holds"; a present empty one is new.
struct ProjectDraft {
  moor::Profile project;
  std::optional<moor::SecretBuffer> source_secret;  // "http": the HttpSecrets JSON text
  std::optional<moor::SecretBuffer> database_password;
  std::optional<moor::SecretBuffer> database_ssh_password;
};

// The connection settings from the texts by kind, then the kind's check.
[[nodiscard]] moor::Result<moor::SourceConfig> build_source_settings(const ProjectEditor& editor,
                                                                     const HomeFolder& home);
// The whole project with its new secrets ("s3", "kubernetes" and "http"
// lose the database section).
[[nodiscard]] moor::Result<ProjectDraft> build_project_settings(const ProjectEditor& editor, const HomeFolder& home);
// The SSH server and port for "Get fingerprint" (the site's or the database's).
[[nodiscard]] moor::Result<std::pair<std::string, std::uint16_t>> parse_ssh_endpoint(const ProjectEditor& editor,
                                                                                     SshTarget target);
// The typed password (Field::Password) when not empty.
[[nodiscard]] std::optional<moor::SecretBuffer> typed_password(const ProjectEditor& editor);
// The HttpSecrets JSON text of the typed Basic password and cookies, none
// while both are off or both texts are empty.
[[nodiscard]] moor::Result<std::optional<moor::SecretBuffer>> http_credentials_from_form(const ProjectEditor& editor);
// Whether a blank database password keeps the saved one.
[[nodiscard]] bool database_connection_unchanged(const ProjectEditor& editor);
// "Leave blank to keep the saved password" while the saved project has the
// same kind and sign-in method (and, for S3, access key ID and endpoint);
// else the empty text.
[[nodiscard]] std::string saved_password_placeholder(const ProjectEditor& editor);

}  // namespace quillmoor
