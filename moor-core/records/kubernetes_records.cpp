/*
 * Reads Kubernetes indexes and API discovery replies from JSON and writes an index to a byte sink.
 * Decoding covers structure only; the index rules are checked separately.
 */
#include "moor-core/records/kubernetes_records.h"

#include "moor-core/json/record_registry.h"

namespace moor {

Result<KubernetesIndex> decode_kubernetes_archive_index(std::string_view document) {
  return json::decode<KubernetesIndex>(document);
}

Result<ResourceList> decode_api_resource_list(std::string_view document) {
  return json::decode<ResourceList>(document);
}

Result<GroupList> decode_api_group_list(std::string_view document) { return json::decode<GroupList>(document); }

Result<void> write_kubernetes_index(const KubernetesIndex& index, ByteSink& sink) {
  auto text = json::encode(index);
  if (!text) return std::move(text).error();
  // The result is held back so that the plaintext is wiped even when the write fails.
  Result<void> wrote = sink.write(as_bytes(*text));
  wipe_string(*text);
  return wrote;
}

MOOR_JSON_REGISTER_RECORD(KubernetesIndex, "Index");
MOOR_JSON_REGISTER_RECORD(KubernetesIndexRecord, "Record");
MOOR_JSON_REGISTER_RECORD(ResourceList, "ResourceList");
// Registered under this name, although its record calls itself "Resource" in messages.
MOOR_JSON_REGISTER_RECORD(ApiResource, "ApiResource");
MOOR_JSON_REGISTER_RECORD(GroupList, "GroupList");

}  // namespace moor
