#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/byte_stream.h"
#include "moor-core/json/record.h"
#include "moor-core/records/kubernetes_index.h"
#include "moor-core/records/secret_codec.h"

// JSON forms of the Kubernetes records: the archive index (written by the
// backup, read by the backup and the restore) and the API discovery replies
// (read only; keys not listed are skipped).
namespace moor {

constexpr auto json_record(std::type_identity<KubernetesIndexRecord>) {
  using namespace json;  // NOLINT
  return record<KubernetesIndexRecord>("Record", field("hash", &KubernetesIndexRecord::hash),
                                       field("file", &KubernetesIndexRecord::file));
}
constexpr auto json_record(std::type_identity<KubernetesIndex>) {
  using namespace json;  // NOLINT
  return record<KubernetesIndex>("Index", field("format", &KubernetesIndex::format),
                                 field("identity", &KubernetesIndex::identity),
                                 field("objects", &KubernetesIndex::objects));
}

// One resource type of a discovery reply (its messages call it "Resource").
struct ApiResource {
  std::string name;
  std::string kind;
  bool namespaced = false;
  std::vector<std::string> verbs;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<ApiResource>("Resource", field("name", &ApiResource::name), field("kind", &ApiResource::kind),
                               field("namespaced", &ApiResource::namespaced), field("verbs", &ApiResource::verbs));
  }
};

// The reply to "/api/v1" and to "/apis/<group version>".
struct ResourceList {
  std::vector<ApiResource> resources;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<ResourceList>("ResourceList", field("resources", &ResourceList::resources));
  }
};

struct ApiGroupVersion {
  std::string groupVersion;  // NOLINT: the key's own spelling

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<ApiGroupVersion>("Version", field("groupVersion", &ApiGroupVersion::groupVersion));
  }
};

struct ApiGroup {
  ApiGroupVersion preferredVersion;  // NOLINT
  std::vector<ApiGroupVersion> versions;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<ApiGroup>("Group", field("preferredVersion", &ApiGroup::preferredVersion),
                            field("versions", &ApiGroup::versions));
  }
};

// The reply to "/apis".
struct GroupList {
  std::vector<ApiGroup> groups;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<GroupList>("GroupList", field("groups", &GroupList::groups));
  }
};

// Whole-document readers; a JsonError (kind Json) on failure.
Result<KubernetesIndex> decode_kubernetes_archive_index(std::string_view document);
Result<ResourceList> decode_api_resource_list(std::string_view document);
Result<GroupList> decode_api_group_list(std::string_view document);

// Writes the index compact into `sink` (the encrypting stream of
// "00-kubernetes-config.age"); fails only when the sink fails. The document
// holds the identity: it is written from a wiped buffer.
Result<void> write_kubernetes_index(const KubernetesIndex& index, ByteSink& sink);

}  // namespace moor
