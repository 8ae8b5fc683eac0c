#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/json/value.h"

namespace moor::kubernetes {

// The folders of restored manifests, in the order a person applies them.
inline constexpr std::string_view kNamespacesFolder = "01-namespaces";
inline constexpr std::string_view kCrdsFolder = "02-crds";
inline constexpr std::string_view kConfigurationFolder = "03-configuration";
inline constexpr std::string_view kWorkloadsFolder = "04-workloads";
inline constexpr std::string_view kWebhooksFolder = "05-webhooks-and-api-services";
inline constexpr std::string_view kBootstrapFolder = "manual-bootstrap";

// The fixed bilingual RESTORE.txt (2031 bytes).
extern const std::string_view kRestoreNotes;

// Turns the extracted files of a Kubernetes archive in `folder`
// ("00-kubernetes-config.age" and "kubernetes-objects/") into manifests:
// opens the index with the password (read_kubernetes_index, then the index
// checks: "Invalid Kubernetes archive index", "Invalid Kubernetes object
// path", "Invalid Kubernetes archive key"); requires exactly one entry in
// "kubernetes-objects" per record ("Unexpected Kubernetes archive objects",
// or the system error of the listing); then for each record in index order:
// the cancellation test, decryption with the index's key, at most 128 MiB
// whose SHA-256 is the record's hash byte for byte ("Kubernetes archive
// object failed integrity verification"), JSON ("Invalid Kubernetes backup
// object"), the Job rewrite, and a new compact manifest "NNNNNN.json" (one
// counter from 000001 over the whole restore) in the folder its kind picks,
// written with free-space checks on `folder`. Then writes RESTORE.txt and
// removes "kubernetes-objects" and the index file. The first failure ends
// the restore; manifests already written stay. Messages are English only,
// except the password rule's. Restore job thread only.
[[nodiscard]] Result<void> restore_kubernetes_objects(const std::filesystem::path& folder, std::string_view password);

// Writes kRestoreNotes to `path`, replacing a file there, through a staging
// file with a free-space check. Failure: that step's error.
[[nodiscard]] Result<void> write_kubernetes_restore_notes(const std::filesystem::path& path);

// A Job of an API version "batch/…" whose spec.manualSelector is not true
// loses spec.selector and the controller's labels in its pod template, which
// the target cluster sets again. Anything else is left as it is.
void strip_job_selector(json::Value& object);

// The folder (a name from the list above) a restored object goes to: the
// cluster bootstrap objects to "manual-bootstrap", else by `kind`.
[[nodiscard]] std::string_view restore_folder_for_object(const json::Value& object);

}  // namespace moor::kubernetes
