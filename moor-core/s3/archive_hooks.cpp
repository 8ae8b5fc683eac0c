// The archive reader's S3 hook (declared by the snapshot module): every
// verify and restore of an S3 archive runs the index verification.

#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/snapshot/archive_source_checks.h"

namespace moor::snapshot {

Result<void> verify_s3_index(ByteSource& index, std::uint64_t size, std::span<const FileRecord> files) {
  return s3::verify_s3_index(index, size, files);
}

}  // namespace moor::snapshot
