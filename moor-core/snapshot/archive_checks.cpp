/*
 * Supplies the accept-everything checks that a source kind overrides where it needs more, and a
 * table that answers every manifest with them.
 */
#include "moor-core/snapshot/archive_checks.h"

namespace moor::snapshot {

Result<void> ArchiveChecks::check_files(std::span<const FileRecord> /*files*/) const { return ok(); }

Result<void> ArchiveChecks::check_index(const ArchiveMember* /*index*/, std::span<const FileRecord> /*files*/) const {
  return ok();
}

Result<void> ArchiveChecks::after_restore(const std::filesystem::path& /*staging*/,
                                          const SecretBuffer* /*password*/) const {
  return ok();
}

namespace {

class FormatChecksOnly final : public ArchiveCheckTable {
 public:
  const ArchiveChecks& checks_for(const Manifest& /*manifest*/) const override { return m_none; }

 private:
  ArchiveChecks m_none;
};

}  // namespace

const ArchiveCheckTable& format_checks_only() {
  // Built once, on the first call, and kept until program exit, so callers may hold the reference
  // across reads.
  static const FormatChecksOnly table;
  return table;
}

}  // namespace moor::snapshot
