/*
 * Converts manifests to compact JSON and back, with a size check on the one-string form. The
 * framed form encodes the manifest with its file list emptied and cuts the text inside the empty
 * array, leaving the records for the caller to write between the halves.
 */
#include "moor-core/records/manifest.h"

#include "moor-core/json/record_registry.h"
#include "moor-core/texts/archive_texts.h"

namespace moor {

Result<std::string> encode_manifest(const Manifest& manifest) {
  std::string text = TRY(json::encode(manifest));
  if (text.size() > kManifestMaxBytes) return Error(texts::kManifestTooLarge);
  return text;
}

Result<ManifestFrame> encode_manifest_frame(Manifest& manifest) {
  static constexpr std::string_view kFilesKey = ",\"files\":[";
  std::vector<FileRecord> files = std::move(manifest.files);
  manifest.files.clear();
  Result<std::string> text = json::encode(manifest);
  // Restored before the error check, so the caller's manifest is complete again on either path.
  manifest.files = std::move(files);
  if (!text) return text.error();
  // Every key before "files" is fixed and every quote inside a text is
  // escaped, so the first match is the key itself.
  const std::size_t at = text->find(kFilesKey);
  if (at == std::string::npos) return Error(ErrorKind::Json, "The manifest has no file list");
  // The cut falls just after the bracket: `,"files":[],"excluded":[]}` gives a head ending in `[`
  // and a tail `],"excluded":[]}`.
  const std::size_t split = at + kFilesKey.size();
  return ManifestFrame{text->substr(0, split), text->substr(split)};
}

Result<Manifest> decode_manifest(std::string_view document) { return json::decode<Manifest>(document); }

Result<Identity> decode_archive_identity(std::string_view document) { return json::decode<Identity>(document); }

MOOR_JSON_REGISTER_ROUND_TRIP("Manifest", [](std::string_view doc) -> Result<std::string> {
  return encode_manifest(TRY(decode_manifest(doc)));
});
MOOR_JSON_REGISTER_RECORD(Identity, "Identity");

}  // namespace moor
