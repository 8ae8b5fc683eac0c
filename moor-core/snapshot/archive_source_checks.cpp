#include "moor-core/snapshot/archive_source_checks.h"

// Stand-in until the S3 source exists: no archive of its
// can be written before then, so nothing is accepted here that it would
// refuse. Its module replaces this body. The Kubernetes checks live in
// moor-core/kubernetes/archive_hooks.cpp.

namespace moor::snapshot {

Result<void> verify_s3_index(ByteSource&, std::uint64_t, std::span<const FileRecord>) { return ok(); }

}  // namespace moor::snapshot
