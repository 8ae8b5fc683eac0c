#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/records/job.h"
#include "moor-core/records/profile.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace quillmoor {

// The held single-instance lock of the window (`vorn-catalog.lock`). Shared
// so the state and the result message can both hold it; closing the last
// reference releases the lock. The file itself is never removed.
using CatalogLock = std::shared_ptr<moor::platform::FileHandle>;

// What open_gui_catalog answers: the shared catalog and the window's lock.
struct GuiCatalog {
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog;
  CatalogLock lock;
};

inline constexpr std::string_view kGuiLockFileName = "vorn-catalog.lock";
inline constexpr std::string_view kPrototypeCatalogName = "vorn-catalog.sqlite";

// Makes sure the data folder is a real folder (created when missing), takes
// the window's exclusive lock without waiting, opens the catalog and imports
// the prototype catalog once. Failures, in the thread's language: "Choose a
// working folder that is not a symbolic link"; "Another instance of Дорби is
// using this catalog" over the system error when another copy holds the lock;
// the catalog's opening errors; the import's Database error (the import is
// then rolled back whole, marker included). Whatever was opened is closed
// again on failure. Blocking; operation thread.
[[nodiscard]] moor::Result<GuiCatalog> open_gui_catalog(const std::filesystem::path& data_folder);

// Imports `vorn-catalog.sqlite` of the catalog's data folder once, in one
// transaction with the marker `vorn_prototype_migrated`: projects and jobs
// whose ids exist are left alone. Nothing without the file or with the
// marker present. Failure: the poisoned-lock error, the Database error of
// any step (nothing then changed). Operation thread.
[[nodiscard]] moor::Result<void> import_prototype_catalog(moor::desktop::DesktopCatalog& catalog);

// One prototype `projects` row (id, name, start URL) as a project.
[[nodiscard]] moor::Profile convert_prototype_project(std::string id, std::string name, std::string url);
// One prototype `jobs` row as a backup job; a "completed" job comes in as
// "running", so the start-up recovery settles it from what is on disk.
[[nodiscard]] moor::Job convert_prototype_job(std::string id, std::string project_id, std::uint64_t started,
                                              std::string status, std::optional<std::string> error,
                                              const std::filesystem::path& archive_folder);

// The form in which a path is shown or copied: the verbatim prefixes of
// Windows paths are taken off and a lower-case drive letter raised; any
// other text (every POSIX path) is answered unchanged.
[[nodiscard]] std::string display_path(std::string_view path);

}  // namespace quillmoor
