#pragma once

#include <variant>

#include "quillmoor/app/messages_archive.h"
#include "quillmoor/app/messages_job.h"
#include "quillmoor/app/messages_navigation.h"
#include "quillmoor/app/messages_results.h"
#include "quillmoor/app/messages_window.h"

namespace quillmoor {

// Everything that can happen to the window, as plain values. The groups live
// in messages_*.h; update dispatches each group to its own file.
using Message = std::variant<
    // navigation, notice and settings
    msg::Navigate, msg::OpenWebsite, msg::WebsiteOpened, msg::SetLanguage, msg::SelectProjectTab,
    msg::OpenFileDialog, msg::FileDialogClosed, msg::UseDefaultArchiveFolder, msg::CopyPath, msg::DismissNotice,
    msg::CheckForUpdates,
    // backup job and timers
    msg::StopBackup, msg::ConfirmQuit, msg::CancelQuit, msg::BackupFinished, msg::BackupSkipped, msg::Tick,
    msg::ScheduleTick,
    // operation results and catalog data
    msg::OperationFinished, msg::CatalogOpened, msg::RecoveryFinished, msg::OverviewRefreshed,
    // window and notification area
    msg::FocusMove, msg::WindowOpened, msg::WindowCloseRequested, msg::ShowWindow, msg::QuitRequested,
    msg::TaskbarCreated, msg::WindowResized,
    // project page archives and tabs, archive dialogs
    msg::ScheduleEnabledToggled, msg::ScheduleIntervalChanged, msg::ScheduleTimeChanged, msg::SaveSchedule,
    msg::KeepLatestChanged, msg::IncrementalToggled, msg::SavePolicy, msg::SetPinned, msg::LoadArchivePage,
    msg::ArchivePageLoaded, msg::ShowInExplorer, msg::RequestDelete, msg::CancelDelete, msg::ConfirmDelete,
    msg::OpenArchiveDialog, msg::ArchivePasswordChanged, msg::RunArchiveJob, msg::CancelArchiveDialog,
    msg::CloseArchiveReport>;

}  // namespace quillmoor
