#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/snapshot/byte_stream.h"

namespace moor::snapshot {

// The checks that the S3 and Kubernetes sources add to every read of their
// archives. The reader calls them at fixed points; their owners fill them in.
// All run on the reading thread.

// The S3 index "s3-index.jsonl" (exactly `size` bytes from `index`) against
// the archive's file list. Failure: "The S3 index is invalid or does not
// match the archive contents".
Result<void> verify_s3_index(ByteSource& index, std::uint64_t size, std::span<const FileRecord> files);

// The file list of a Kubernetes archive. Failure: the Kubernetes checks' text.
Result<void> check_kubernetes_archive_files(std::span<const FileRecord> files);

// Turns the restored encrypted object files of a Kubernetes archive into
// ordered manifests inside the staging folder, with the archive's password.
Result<void> restore_kubernetes_objects(const std::filesystem::path& staging, const SecretBuffer& password);

}  // namespace moor::snapshot
