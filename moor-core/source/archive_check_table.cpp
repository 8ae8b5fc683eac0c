#include "moor-core/source/archive_check_table.h"

#include "moor-core/kubernetes/kubernetes_archive_checks.h"
#include "moor-core/s3/s3_archive_checks.h"

namespace moor::source {
namespace {

class SourceArchiveChecks final : public snapshot::ArchiveCheckTable {
 public:
  const snapshot::ArchiveChecks& checks_for(const Manifest& manifest) const override {
    const std::string_view kind = manifest.source_kind;
    if (kind == "s3") return s3::s3_archive_checks();
    if (kind == "kubernetes") return kubernetes::kubernetes_archive_checks();
    return m_format_only;
  }

 private:
  snapshot::ArchiveChecks m_format_only;
};

}  // namespace

const snapshot::ArchiveCheckTable& archive_check_table() {
  static const SourceArchiveChecks table;
  return table;
}

}  // namespace moor::source
