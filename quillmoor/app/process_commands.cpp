/*
 * Writes error lines to stderr and creates an empty mark file, reporting a failed creation through
 * such a line.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "moor-core/base/error.h"
#include "quillmoor/app/task.h"

namespace quillmoor {

void print_error_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool create_readiness_mark(const std::filesystem::path& path) {
  // O_EXCL makes an existing path a failure, so true means this call created the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    print_error_line(moor::Error::from_errno(errno).text());
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace quillmoor
