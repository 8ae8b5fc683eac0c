#include "quillmoor/app/project_labels.h"

#include "moor-core/base/ui_language.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/views.h"

namespace quillmoor {

std::string connection_kind_label(const moor::Profile& project) { return connection_kind_label(project.source.kind.text()); }

std::string connection_kind_label(std::string_view kind) {
  if (kind == "http") return "HTTP / HTTPS";
  if (kind == "ftp") return "FTP";
  if (kind == "ftps") return "FTPS";
  if (kind == "sftp") return "SSH / SFTP";
  if (kind == "s3") return "S3";
  if (kind == "kubernetes") return "Kubernetes";
  if (kind == "database") return moor::texts::kDatabase.str();
  if (kind == "local") return moor::texts::kLocalFolder.str();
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
