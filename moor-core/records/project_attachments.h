#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/records/connection_kinds.h"

namespace moor {

// The role of a file attached to a project file, in kind order.
enum class AttachmentKind : std::uint8_t { SourceKey, DatabaseKey, FtpCa, DatabaseCa };

// The files of a project file by kind (ordered by kind); bytes are wiped.
using ProjectAttachments = std::map<AttachmentKind, SecretBuffer>;

// The largest attached file.
inline constexpr std::size_t kProjectAttachmentMaxBytes = 1048576;
// The largest project file document, on export and on import.
inline constexpr std::size_t kProjectFileMaxBytes = 25165824;
inline constexpr std::string_view kProjectFileSchema = "quillmoor.project";
inline constexpr std::uint32_t kProjectFileVersion = 1;

// The JSON name of a kind ("source_key", "database_key", "ftp_ca", "database_ca").
[[nodiscard]] std::string_view attachment_name(AttachmentKind kind);
// The file name an imported attachment is written under ("site-ssh.key", ...).
[[nodiscard]] std::string_view attachment_file_name(AttachmentKind kind);

// What the attachment rules read of a project.
struct ProjectConnectionFacts {
  // The files the source's kind lets its settings point at (SourceKey,
  // FtpCa), as its kind's row lists them.
  std::vector<AttachmentKind> source_attachments;
  // Why a project file of the source's kind cannot be imported; none: it can.
  std::optional<TextPair> source_import_refusal;
  SshAuthMethod source_auth_method = SshAuthMethod::Unknown;  // `method` of the source's `auth`
  bool has_database = false;
  DatabaseTransport database_transport = DatabaseTransport::Unknown;
  bool database_uses_source_ssh = false;
  SshAuthMethod database_ssh_auth_method = SshAuthMethod::Unknown;  // `method` of the database's own SSH `auth`
};

// Whether the kind's condition holds for the project: a key file for a
// source whose kind takes one (SFTP) signing in with a key, a key for a
// database with its own SSH connection signing in with a key, a CA file for
// a source whose kind takes one (FTPS), a CA file for a database reached
// directly or through an SSH tunnel.
[[nodiscard]] bool attachment_applies(AttachmentKind kind, const ProjectConnectionFacts& facts);

struct TakenAttachment {
  AttachmentKind kind;
  SecretBuffer bytes;
};

// The checks of an import after the document decoded, in their order:
// schema and version ("Unsupported project file version"), a source whose
// kind refuses the import (its message: a Kubernetes source), a database password without a database or the
// reverse ("The project file is missing database or project connection
// details"), then the attachments taken in the order source_key, ftp_ca,
// database_ca, database_key: a missing key file fails ("The project file is
// missing its SSH key"), a missing CA file is no file, a taken file of 0 or
// more than 1 MiB fails ("The connection file is empty or exceeds 1 MiB");
// finally any file left over fails ("The project file contains unexpected
// connection files"). Takes the files out of `attachments` and returns them
// in that order; the caller writes each under attachment_file_name() and
// points the project's path text at it. Any thread.
Result<std::vector<TakenAttachment>> check_project_file_import(std::string_view schema, std::uint64_t version,
                                                               const ProjectConnectionFacts& facts,
                                                               bool has_database_password,
                                                               ProjectAttachments& attachments);

}  // namespace moor
