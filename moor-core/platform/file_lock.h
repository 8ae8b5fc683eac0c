#pragma once

#include <filesystem>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"

namespace moor::platform {

// Opens (creating it 0600 when missing, never truncating) a lock file.
// Failure: the system error of open.
[[nodiscard]] Result<FileHandle> open_lock_file(const std::filesystem::path& path);

// Takes an exclusive lock on the whole file without waiting (flock with
// LOCK_EX | LOCK_NB). The lock belongs to the open file description, so a
// second open of the same file fails to lock even inside this process (unlike
// fcntl locks); it is released when the last descriptor of that description is
// closed. Failure: the system error (WouldBlock when another holder has it).
[[nodiscard]] Result<void> try_lock_exclusive(const FileHandle& file);

}  // namespace moor::platform
