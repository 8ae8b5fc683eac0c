/*
 * Turns stored credential records into JSON text and back, and registers their JSON forms by name.
 */
#include "moor-core/records/http_secrets.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<SecretBuffer> encode_http_secrets(const HttpSecrets& secrets) {
  auto text = json::encode(secrets);
  if (!text) return std::move(text).error();
  SecretBuffer out(*text);
  // The buffer takes the text first; wiping earlier would leave it nothing to hold.
  wipe_string(*text);
  return out;
}

Result<HttpSecrets> decode_http_secrets(std::string_view document) { return json::decode<HttpSecrets>(document); }

MOOR_JSON_REGISTER_RECORD(HttpSecrets, "HttpSecrets");
MOOR_JSON_REGISTER_RECORD(BackupCredentials, "BackupCredentials");
// Both directions need the same explicit codec, so this type registers its own round trip.
MOOR_JSON_REGISTER_ROUND_TRIP("ProjectAttachments", [](std::string_view doc) -> Result<std::string> {
  auto value = json::decode<ProjectAttachments>(doc, AttachmentsCodec{});
  if (!value) return std::move(value).error();
  return json::encode(*value, AttachmentsCodec{});
});

}  // namespace moor
