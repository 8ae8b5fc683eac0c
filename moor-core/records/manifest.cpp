#include "moor-core/records/manifest.h"

#include "moor-core/json/record_registry.h"
#include "moor-core/texts/archive_texts.h"

namespace moor {

Result<std::string> encode_manifest(const Manifest& manifest) {
  std::string text = TRY(json::encode(manifest));
  if (text.size() > kManifestMaxBytes) return Error(texts::kManifestTooLarge);
  return text;
}

Result<Manifest> decode_manifest(std::string_view document) { return json::decode<Manifest>(document); }

Result<Identity> decode_archive_identity(std::string_view document) { return json::decode<Identity>(document); }

MOOR_JSON_REGISTER_ROUND_TRIP("Manifest", [](std::string_view doc) -> Result<std::string> {
  return encode_manifest(TRY(decode_manifest(doc)));
});
MOOR_JSON_REGISTER_RECORD(Identity, "Identity");

}  // namespace moor
