#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/secret_buffer.h"
#include "moor-desktop/backup_management/archive_job.h"
#include "moor-desktop/lib/catalog_overview.h"

// The state of the project page's archives, its tabs' forms and the archive
// dialogs, as AppState holds it.
namespace quillmoor {

// What a delete confirmation deletes.
struct DeleteTarget {
  enum class Kind : std::uint8_t { Archive, Project } kind = Kind::Archive;
  std::string id;

  friend bool operator==(const DeleteTarget&, const DeleteTarget&) = default;
};

// The Backup management tab: the keep-latest count as typed and the
// incremental flag.
struct RetentionForm {
  std::string keep_latest;
  bool incremental = false;
};

// The verify or restore dialog, opened by the archive's header read.
struct ArchiveDialog {
  std::string archive_path;
  moor::SecretBuffer password;             // as typed
  std::optional<std::string> destination;  // present for a restore
  bool password_required = false;
};

using ArchivePage = moor::desktop::ArchivePage;
using ArchiveCursor = moor::desktop::ArchiveCursor;
// The result of a finished verify or restore job, shown until closed.
using ArchiveReport = moor::desktop::ArchiveJobReport;

}  // namespace quillmoor
