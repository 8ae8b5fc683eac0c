#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-desktop/backup_management/archive_job.h"
#include "moor-desktop/read_model/catalog_overview.h"

// The state of the project page: its archives, its tabs' forms and the
// archive dialogs.
namespace quillmoor {

// What a delete confirmation deletes.
struct DeleteTarget {
  enum class Kind : std::uint8_t { Archive, Project } kind = Kind::Archive;
  std::string id;

  friend bool operator==(const DeleteTarget&, const DeleteTarget&) = default;
};

// The Schedule tab's form, as typed.
struct ScheduleForm {
  bool enabled = false;
  std::string every_days;
  std::string run_at;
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

// The project page's tabs, in the order of its tab row (the buttons are
// named "tab-<number>").
enum class ProjectTab : std::uint8_t { Backups = 0, Options = 1, Schedule = 2, BackupManagement = 3 };

// The project page's part of the application state: the selected tab, the
// page of archives shown, the forms of the Schedule and Backup management
// tabs (present while their tab is selected) and the archive dialogs.
// Written only by update; main thread.
struct ProjectPageState {
  ProjectTab tab = ProjectTab::Backups;
  std::optional<ArchivePage> archive_page;
  std::optional<ArchiveCursor> archive_cursor;  // none: the newest page
  std::optional<moor::Uuid> page_load_pending;  // the id of the page load in flight
  std::optional<ScheduleForm> schedule_form;
  std::optional<RetentionForm> policy_form;
  std::optional<DeleteTarget> delete_confirmation;
  std::optional<ArchiveDialog> archive_dialog;
  std::optional<ArchiveReport> archive_report;
};

}  // namespace quillmoor
