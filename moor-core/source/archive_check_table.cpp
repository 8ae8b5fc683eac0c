#include "moor-core/source/archive_check_table.h"

#include "moor-core/kubernetes/kubernetes_archive_checks.h"
#include "moor-core/records/connection_kinds.h"
#include "moor-core/s3/s3_archive_checks.h"

namespace moor::source {
namespace {

class SourceArchiveChecks final : public snapshot::ArchiveCheckTable {
 public:
  const snapshot::ArchiveChecks& checks_for(const Manifest& manifest) const override {
    switch (manifest.source_kind.value()) {
      case SourceKind::S3: return s3::s3_archive_checks();
      case SourceKind::Kubernetes: return kubernetes::kubernetes_archive_checks();
      case SourceKind::Http:
      case SourceKind::Ftp:
      case SourceKind::Ftps:
      case SourceKind::Sftp:
      case SourceKind::Database:
      case SourceKind::Local:
      case SourceKind::Unknown: break;
    }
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
