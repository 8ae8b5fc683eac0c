#pragma once

#include <span>

#include "moor-core/base/result.h"
#include "moor-core/records/archive_summaries.h"

namespace moor::kubernetes {

// The name of the index file at the top of a Kubernetes archive's files.
inline constexpr std::string_view kIndexFileName = "00-kubernetes-config.age";
// The folder of the object files.
inline constexpr std::string_view kObjectsFolder = "kubernetes-objects";

// The file list of a Kubernetes archive (the manifest's file records, paths
// relative to "files/"): at least 2 files, exactly one
// "00-kubernetes-config.age", every other path an object path
// (is_kubernetes_object_path). Failure: "Invalid Kubernetes archive
// contents". The archive reader applies it on verify and restore alike.
// Pure; any thread.
[[nodiscard]] Result<void> check_kubernetes_archive_files(std::span<const FileRecord> files);

}  // namespace moor::kubernetes
