/*
 * Opens a lock file and takes an exclusive flock on it without waiting.
 */
#include "moor-core/platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace moor::platform {

Result<FileHandle> open_lock_file(const std::filesystem::path& path) {
  return open_file(path, OpenMode::CreateOrKeep);
}

Result<void> try_lock_exclusive(const FileHandle& file) {
  for (;;) {
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) == 0) return ok();
    // A lock held elsewhere comes back as an error at once; only an interrupted call is retried.
    if (errno != EINTR) return Error::from_errno(errno);
  }
}

}  // namespace moor::platform
