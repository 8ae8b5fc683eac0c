/*
 * Converts project files to and from JSON, handing the encoded text out in a SecretBuffer.
 */
#include "moor-core/records/project_file.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<SecretBuffer> encode_project_file(const ProjectFile& file) {
  auto text = json::encode(file);
  if (!text) return std::move(text).error();
  SecretBuffer out(*text);
  // Wiped only after `out` is built from it; otherwise the credentials would linger in freed
  // memory.
  wipe_string(*text);
  return out;
}

Result<ProjectFile> decode_project_file(std::string_view document) { return json::decode<ProjectFile>(document); }

MOOR_JSON_REGISTER_RECORD(ProjectFile, "ProjectFile");

}  // namespace moor
