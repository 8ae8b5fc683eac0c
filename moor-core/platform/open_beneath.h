#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::platform {

// Opens a folder as the anchor of open_beneath (O_PATH | O_DIRECTORY; links
// in `folder` itself are followed: the caller chose it). Failure: the system
// error.
[[nodiscard]] Result<FileHandle> open_folder_anchor(const std::filesystem::path& folder);

struct OpenBeneathOptions {
  // Walks the components one O_NOFOLLOW descriptor at a time even when the
  // kernel offers openat2, so the fallback is exercised where openat2 exists.
  bool force_walk = false;
};

// Opens anchor/components... read-only and non-blocking (a FIFO does not
// hang the open) without following a link in any component and without
// leaving the anchor's folder: openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS, or, where the kernel or a sandbox refuses openat2, a
// walk of O_NOFOLLOW folder descriptors. One open per call where openat2
// exists.
// A link in any component, a component that is no longer a folder, or an
// escape fails with a system error that is_outside_error recognises; any
// other failure is the system error of the open. Components must be plain
// names; an empty one, ".", ".." or one holding "/" counts as an escape.
[[nodiscard]] Result<FileHandle> open_beneath(const FileHandle& anchor, std::span<const std::string> components,
                                              const OpenBeneathOptions& options = {});

// The error of open_beneath means the path met a link, a changed folder or
// the way out of the anchor.
[[nodiscard]] bool is_outside_error(const Error& error);

}  // namespace moor::platform
