/*
 * Adds the S3 index check to archive verification: the index member is opened as a stream and
 * verify_s3_index compares it with the archive's file records.
 */
#include "moor-core/s3/s3_archive_checks.h"

#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/snapshot/archive_file.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {
namespace {

class S3ArchiveChecks final : public snapshot::ArchiveChecks {
 public:
  Result<void> check_index(const snapshot::ArchiveMember* index, std::span<const FileRecord> files) const override {
    // A null index is an error here, not a reason to skip the check.
    if (index == nullptr) return Error(ErrorKind::InvalidData, texts::kS3IndexIsInvalidOrDoesNotMatch.str());
    auto reader = TRY(snapshot::open_archive_member_reader(*index));
    return verify_s3_index(*reader, index->size, files);
  }
};

}  // namespace

const snapshot::ArchiveChecks& s3_archive_checks() {
  static const S3ArchiveChecks checks;
  return checks;
}

}  // namespace moor::s3
