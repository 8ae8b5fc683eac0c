#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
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

// Makes sure the data folder is a real folder (created when missing), takes
// the window's exclusive lock without waiting, opens the catalog and imports
// the prototype catalog once (the service's import_prototype_catalog).
// Failures, in the thread's language: "Choose a working folder that is not a
// symbolic link"; "Another instance of Дорби is using this catalog" over the
// system error when another copy holds the lock; the catalog's opening
// errors; the import's errors (the import is then rolled back whole, marker
// included). Whatever was opened is closed
// again on failure. Blocking; operation thread.
[[nodiscard]] moor::Result<GuiCatalog> open_gui_catalog(const std::filesystem::path& data_folder);

// The form in which a path is shown or copied: the verbatim prefixes of
// Windows paths are taken off and a lower-case drive letter raised; any
// other text (every POSIX path) is answered unchanged.
[[nodiscard]] std::string display_path(std::string_view path);

}  // namespace quillmoor
