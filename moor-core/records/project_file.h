#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/records/http_secrets.h"
#include "moor-core/records/profile.h"
#include "moor-core/records/project_attachments.h"
#include "moor-core/records/secret_codec.h"

namespace moor {

// The document inside a project file: compact JSON, all five keys required
// when read. The credentials and attachments are secrets: documents that
// held them are wiped (wipe_string). Move-only.
struct ProjectFile {
  std::string schema;         // "quillmoor.project"
  std::uint32_t version = 0;  // 1
  Profile profile;
  BackupCredentials credentials;
  ProjectAttachments attachments;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using P = ProjectFile;
    return record<P>("ProjectFile", field("schema", &P::schema), field("version", &P::version),
                     field("profile", &P::profile), field("credentials", &P::credentials),
                     field("attachments", &P::attachments, AttachmentsCodec{}));
  }
};

// The compact document in a wiped buffer. Fails (kind Json) only for texts
// that are not UTF-8.
[[nodiscard]] Result<SecretBuffer> encode_project_file(const ProjectFile& file);
// Reads one whole document (only white space may follow). Failure: the
// reader's error (kind Json).
[[nodiscard]] Result<ProjectFile> decode_project_file(std::string_view document);

}  // namespace moor
