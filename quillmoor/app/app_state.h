#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/json/uuid.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/platform/file_manager.h"
#include "moor-core/s3/s3_client.h"
#include "moor-desktop/backup_management/backup_steps.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/archive_state.h"
#include "quillmoor/app/backup_service.h"
#include "quillmoor/app/boot_settings.h"
#include "quillmoor/app/editor_session.h"
#include "quillmoor/app/gui_catalog.h"
#include "quillmoor/app/messages_window.h"
#include "quillmoor/app/running_job.h"
#include "quillmoor/app/schedule_form.h"
#include "quillmoor/app/screen.h"
#include "quillmoor/app/task.h"
#include "quillmoor/app/tray_icon.h"
#include "quillmoor/app/update_service.h"

namespace quillmoor {

// State of the update check.
struct UpdateStatus {
  enum class Kind : std::uint8_t { Idle, Checking, UpToDate, Available, Failed } kind = Kind::Idle;
  UpdateInfo update;  // Available
  std::string error;  // Failed
};

inline constexpr float kStartWidth = 1180;
inline constexpr float kStartHeight = 780;
inline constexpr float kMinWidth = 720;
inline constexpr float kMinHeight = 550;
// Below this window width the top bar replaces the sidebar.
inline constexpr float kNarrowWidth = 850;
// The widget id of the workspace's scrollable area.
inline constexpr std::string_view kWorkspaceContentId = "workspace-content";
// The widget id of the notice line.
inline constexpr std::string_view kNoticeId = "notice";

// The open job log: its job and the tail of its file read last.
struct JobLogView {
  std::string job_id;
  moor::desktop::LogTail tail;
};

// The one application state. Owned by the runner on the main thread; update
// is its only writer, the views only read it. Shared with operation threads
// only through the records it holds by reference: the catalog, cancel
// tokens, the running job's status and the start-up check status.
struct AppState {
  std::optional<WindowId> window_id;
  std::unique_ptr<TrayIcon> tray;
  std::optional<CatalogOverview> overview;    // never emptied once loaded
  std::optional<std::string> backup_request;  // the project whose backup confirmation is shown
  std::optional<JobLogView> job_log;
  std::optional<std::string> notice;
  bool notice_is_error = false;
  std::optional<RelaunchArguments> relaunch;  // taken when the catalog opens
  Screen screen;
  UpdateStatus update_status;
  UpdateChannel update_channel;  // fixed for the program's life
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog;
  CatalogLock catalog_lock;
  std::optional<std::string> operation_label;  // the one labelled operation
  SharedStartupCheck startup_check;            // present while the start-up recovery runs
  std::optional<RunningJob> running_job;
  // Where "Show in File Explorer" shows an archive.
  std::shared_ptr<moor::platform::FileManager> file_manager;
  // What a backup job runs with (the credential store among them).
  std::shared_ptr<const moor::desktop::BackupSteps> backup_steps;
  // The S3 client's settings of the editor's connection test (the backups
  // have theirs in backup_steps); fixed for the program's life.
  moor::s3::S3ClientTuning s3_client;
  float window_width = kStartWidth;
  moor::UiLanguage ui_language = moor::kUiRussian;
  bool file_dialog_open = false;
  bool log_read_pending = false;  // a reread of the open job log is in flight
  std::string log_read_request;   // the id of that reread
  bool quit_dialog_shown = false;
  bool quit_after_job = false;
  bool refresh_pending = false;
  bool hidden_to_tray = false;
  EditorSession editing;          // the project editor and its operations
  ProjectPageState project_page;  // the project page's tab, archives, forms and dialogs

  // How the notification-area icon is made (the toolkit's; none in tests
  // that need no icon).
  TrayFactory create_tray;
};

// The initial state and its first task, the operation "Opening catalog" on
// the data folder, started in the calling thread's language. Main thread.
[[nodiscard]] std::pair<std::unique_ptr<AppState>, Task> new_app_state(const BootSettings& settings,
                                                                       TrayFactory create_tray);

// Busy rules.
// The catalog and its overview are present, no labelled operation runs and
// no native file dialog is open.
[[nodiscard]] bool may_act(const AppState& state);
// may_act, no backup job runs and the overview lists the project.
[[nodiscard]] bool may_start_backup(const AppState& state, std::string_view project_id);
// may_act, no backup job runs and the start-up recovery has finished.
[[nodiscard]] bool may_change_archives(const AppState& state);
// Something runs: a backup job, a labelled operation or a file dialog.
[[nodiscard]] bool something_runs(const AppState& state);

// Replaces the notice line.
void set_notice(AppState& state, std::string text, bool is_error);

// The start-up line: "Checking archive folder: " and the folder, or
// "Checking interrupted jobs" before the first; nothing without a running
// start-up check or with its lock poisoned. Thread's language.
[[nodiscard]] std::optional<std::string> startup_check_label(const AppState& state);

}  // namespace quillmoor
