#pragma once

#include <memory>

#include "moor-desktop/catalog/guarded.h"
#include "moor-desktop/read_model/catalog_overview.h"
#include "moor-desktop/recovery/found_archive.h"
#include "moor-desktop/recovery/startup_recovery.h"

// What the window takes from the backup service, under the window's names.
// The window calls the service and keeps no SQL of its own.
namespace quillmoor {

// What the screens show, read whole by the service.
using CatalogOverview = moor::desktop::CatalogOverview;
// What the start-up recovery tells the window.
using RecoveryReport = moor::desktop::RecoveryReport;
// The folder the start-up recovery scans now, shared by the state and the
// recovery: written by the recovery, read by the workspace under its mutex.
using StartupCheckStatus = moor::desktop::RecoveryStatus;
using SharedStartupCheck = std::shared_ptr<moor::desktop::Guarded<StartupCheckStatus>>;

// The project of the overview with this id (byte-wise equal), or nullptr.
[[nodiscard]] const moor::Profile* find_overview_project(const CatalogOverview& overview, std::string_view id);

}  // namespace quillmoor
