#pragma once

// The file operations that the crawl workspace, its body store and its
// checkpoint share.
//
// Threads: any thread; each call blocks on the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::web {

// Replaces `target` with `bytes`: a new staging file ".tmp" + 6 random
// letters or digits in the target's folder, written whole, flushed to the
// disk and renamed over the target. On any failure the staging file is
// removed and the target keeps its old content (or stays absent). Failure:
// "Missing checkpoint directory" for a target without a parent folder, else
// the system error.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Removes one file (or link, never followed). A missing file is success;
// any other failure is the system error.
[[nodiscard]] Result<void> remove_file_if_present(const std::filesystem::path& path);

// The whole content of a file, nothing when it does not exist, or the
// system error.
[[nodiscard]] Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path);

// Writes every byte, repeating short writes; a write that takes nothing is
// WriteZero "failed to write whole buffer".
[[nodiscard]] Result<void> write_whole(platform::FileHandle& file, std::string_view bytes);

// The system error behind a std::filesystem error code.
[[nodiscard]] Error file_system_error(const std::error_code& code);

}  // namespace moor::web
