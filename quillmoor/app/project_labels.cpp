#include "quillmoor/app/project_labels.h"

#include "moor-core/base/ui_language.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/views.h"

namespace quillmoor {

std::string connection_kind_label(const moor::Profile& project) { return connection_kind_label(project.source.kind); }

std::string connection_kind_label(moor::SourceKind kind) {
  switch (kind) {
    case moor::SourceKind::Http: return "HTTP / HTTPS";
    case moor::SourceKind::Ftp: return "FTP";
    case moor::SourceKind::Ftps: return "FTPS";
    case moor::SourceKind::Sftp: return "SSH / SFTP";
    case moor::SourceKind::S3: return "S3";
    case moor::SourceKind::Kubernetes: return "Kubernetes";
    case moor::SourceKind::Database: return moor::texts::kDatabase.str();
    case moor::SourceKind::Local: return moor::texts::kLocalFolder.str();
    case moor::SourceKind::Unknown: break;
  }
  return moor::texts::kConnection.str();
}

std::string archive_summary_text(const moor::Snapshot& archive) {
  std::string text =
      moor::format_text(moor::texts::kFileCount, {format_bytes(archive.bytes), std::to_string(archive.file_count)});
  // The suffix texts start at their middle dot; the separating space is ours.
  if (archive.web && archive.web->partial) text += " " + moor::texts::kPartialBackupSuffix.str();
  if (archive.excluded != 0)
    text += " " + moor::format_text(moor::texts::kSkippedSuffix, {std::to_string(archive.excluded)});
  if (archive.database) text += " " + moor::format_text(moor::texts::kDatabaseSuffix, {archive.database->name});
  return text;
}

}  // namespace quillmoor
