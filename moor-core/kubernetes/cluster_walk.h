#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/kubernetes/kubectl.h"
#include "moor-core/records/kubernetes_index.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/snapshot_progress.h"
#include "moor-core/storage/free_space.h"

namespace moor::kubernetes {

// The job's status sink: "Reading Kubernetes configuration" with the number
// of objects stored so far (no total, no unit). May be empty.
using WalkProgress = std::function<void(const snapshot::JobStatus&)>;

// The walk's limits. The program uses the defaults; tests lower them to reach
// a limit without 100 000 objects.
struct WalkLimits {
  std::size_t page_size = 250;
  std::size_t max_token_bytes = 16384;
  std::size_t max_tokens_per_resource = 99999;
  std::size_t max_records = kKubernetesMaxObjects;
};

// What one backup's walk shares between its calls; read afterwards by the
// backup. Job thread only.
struct WalkContext {
  std::vector<KubernetesIndexRecord> records;  // in the order stored
  std::unordered_set<std::string> seen_hashes;
  // The opened previous Kubernetes archive of the project, or null.
  const snapshot::ArchiveContents* previous = nullptr;
  // `hash` to `file` of the previous archive's index (empty without one).
  std::unordered_map<std::string, std::string> reuse;
  std::filesystem::path staging;  // object files go to its "kubernetes-objects"
  crypto::X25519Recipient recipient{std::array<std::uint8_t, 32>{}};
  WalkProgress progress;
  WalkLimits limits;
  KubectlTiming timing;
  storage::FreeSpaceProbe probe;  // empty: the volume's real free bytes
};

// Reads every kept object of the cluster: "/api/v1", then every group of
// "/apis" (its preferred version first, then its other versions), each
// resource once per group in the first version that offers it, page by page
// across all namespaces; cleans every item and stores each kept one as an
// object file (or copies it unchanged from the previous archive). Failures,
// English only: "Invalid Kubernetes API group", "Invalid Kubernetes API
// version", "Invalid Kubernetes resource name", "Kubernetes API response has
// no items", "Invalid Kubernetes item", "Invalid Kubernetes pagination",
// "Kubernetes object limit exceeded", "Duplicate Kubernetes object",
// "Kubernetes backup contains no objects", "Kubernetes archive entry is
// missing", "Missing archive staging directory"; and unchanged: kubectl's,
// the clean-up's, the file system's, the previous archive's and the
// cancellation error (tested before every request and item). Nothing is
// retried. Stored files stay on failure (the staging folder's owner removes
// them). Job thread only.
[[nodiscard]] Result<void> walk_cluster(const KubernetesSettings& settings, WalkContext& context);

// One group version: `path` ("/api/v1" or "/apis/<group>/<version>"), the
// group name (empty for the core group) and the names already walked in the
// group (shared by its versions, updated here). Failures: as walk_cluster.
[[nodiscard]] Result<void> walk_group_version(const KubernetesSettings& settings, std::string_view path,
                                              std::string_view group, std::set<std::string>& names,
                                              WalkContext& context);

// Resources never read (events, leases, node state and the like).
[[nodiscard]] bool is_excluded_resource(std::string_view group, std::string_view resource);

// 1 to 253 bytes of ASCII letters, digits, "-" and ".", and not "." or "..".
[[nodiscard]] bool is_valid_api_name(std::string_view text);

// The query of one list page: "limit=N", then "&continue=" and the token
// (application/x-www-form-urlencoded) when the token is not empty.
[[nodiscard]] std::string list_query(std::size_t limit, std::string_view token);

// Copies the previous archive's entry `file` (relative to "files/") to the
// new file `destination`, checking its length and SHA-256 against that
// archive's manifest and flushing it to disk. Failures: "Kubernetes archive
// entry is missing"; "Missing archive staging directory" (no parent folder);
// the file's creation error (an existing destination included); the copy's
// errors. Job thread only.
[[nodiscard]] Result<void> copy_previous_object(const snapshot::ArchiveContents& previous, std::string_view file,
                                                const std::filesystem::path& destination,
                                                const storage::FreeSpaceProbe& probe = {});

}  // namespace moor::kubernetes
