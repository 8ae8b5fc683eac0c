/*
 * Picks the extra archive checks for a manifest from its source kind's row, and falls back to the
 * format's own when the row names none.
 */
#include "moor-core/source/archive_check_table.h"

#include "moor-core/source/source_kinds.h"

namespace moor::source {
namespace {

class SourceArchiveChecks final : public snapshot::ArchiveCheckTable {
 public:
  const snapshot::ArchiveChecks& checks_for(const Manifest& manifest) const override {
    const SourceKindRow& row = source_kind_row(manifest.source_kind.value());
    if (row.archive_checks != nullptr) return row.archive_checks();
    return m_format_only;
  }

 private:
  // A member, because checks_for returns a reference that must outlive the call.
  snapshot::ArchiveChecks m_format_only;
};

}  // namespace

const snapshot::ArchiveCheckTable& archive_check_table() {
  static const SourceArchiveChecks table;
  return table;
}

}  // namespace moor::source
