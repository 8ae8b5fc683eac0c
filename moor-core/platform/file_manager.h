#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "moor-core/base/result.h"

namespace moor::platform {

// The desktop's file manager, for showing a file to the user. Any thread;
// calls block for at most a few seconds and cannot be cancelled.
class FileManager {
 public:
  virtual ~FileManager() = default;

  // Shows `file` (an absolute path) selected in a file manager window, or,
  // when no file manager takes the request, opens the folder that holds it.
  // The file itself is never opened and nothing goes through a shell.
  // Failure: the error of the last way tried.
  [[nodiscard]] virtual Result<void> show_file(const std::filesystem::path& file) = 0;
};

// The freedesktop way: the session bus's org.freedesktop.FileManager1
// ShowItems with the file's file:// URI; else `xdg-open` (found in PATH,
// started without a shell, in its own process group) with the folder's
// file:// URI.
[[nodiscard]] std::shared_ptr<FileManager> desktop_file_manager();

// The file:// URI of an absolute path: every byte outside the unreserved
// set and "/" percent-encoded (so spaces, "%", "#", "?" and non-ASCII
// names survive). Failure: InvalidInput for a relative path.
[[nodiscard]] Result<std::string> file_uri(const std::filesystem::path& path);

}  // namespace moor::platform
