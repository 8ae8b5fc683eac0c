/*
 * Builds the short texts for a connection and for an archive from localised templates, so the same
 * call gives different wording once the thread's interface language changes. The summary starts
 * from size and file count and grows by one suffix for each condition that holds.
 */
#include "quillmoor/app/project_labels.h"

#include "moor-core/base/ui_language.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/views.h"

namespace quillmoor {

std::string connection_kind_label(const moor::Profile& project) { return connection_kind_label(project.source.kind); }

std::string connection_kind_label(moor::SourceKind kind) { return moor::source::source_kind_row(kind).label.str(); }

std::string archive_summary_text(const moor::Snapshot& archive) {
  std::string text =
      moor::format_text(moor::texts::kFileCount, {format_bytes(archive.bytes), std::to_string(archive.file_count)});
  // The suffix texts start at their middle dot; the separating space is ours.
  if (archive.web && archive.web->partial) text += " " + moor::texts::kPartialBackupSuffix.str();
  // Tested against zero so that an archive with nothing skipped does not read "skipped 0".
  if (archive.excluded != 0)
    text += " " + moor::format_text(moor::texts::kSkippedSuffix, {std::to_string(archive.excluded)});
  if (archive.database) text += " " + moor::format_text(moor::texts::kDatabaseSuffix, {archive.database->name});
  return text;
}

}  // namespace quillmoor
