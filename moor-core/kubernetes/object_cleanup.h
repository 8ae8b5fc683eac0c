#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/value.h"
#include "moor-core/records/kubernetes_records.h"

namespace moor::kubernetes {

// What becomes of one listed object: Keep (backed up, as the cleaned value)
// or Skip (not backed up: a mirror pod, an object that its controller makes
// again, the cluster's own root certificate map).
enum class CleanOutcome : bool { Skip, Keep };

// Cleans one listed object, in place, of resource `resource` in API group `group` (empty
// for the core group): checks that it names itself, decides whether it is
// kept, and removes what the API server maintains (identifiers, versions,
// time stamps, ownership, status and a few per-resource fields), so that the
// same object cleaned in two backups is the same value while only those
// members changed. Failures (English only): "Invalid Kubernetes object" (not
// a JSON object); "Missing Kubernetes object metadata"; "Missing Kubernetes
// object identity" (no name, or no namespace for a namespaced resource).
// On Skip or failure the object is left partly cleaned. Pure; any thread.
[[nodiscard]] Result<CleanOutcome> clean_kubernetes_object(std::string_view group, const ApiResource& resource,
                                                           json::Value& object);

}  // namespace moor::kubernetes
