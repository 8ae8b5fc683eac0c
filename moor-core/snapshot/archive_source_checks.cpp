#include "moor-core/snapshot/archive_source_checks.h"

// Stand-ins until the S3 and Kubernetes sources exist: no archive of theirs
// can be written before then, so nothing is accepted here that they would
// refuse. Their modules replace these bodies.

namespace moor::snapshot {

Result<void> verify_s3_index(ByteSource&, std::uint64_t, std::span<const FileRecord>) { return ok(); }

Result<void> check_kubernetes_archive_files(std::span<const FileRecord>) { return ok(); }

Result<void> restore_kubernetes_objects(const std::filesystem::path&, const SecretBuffer&) { return ok(); }

}  // namespace moor::snapshot
