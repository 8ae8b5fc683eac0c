/*
 * Gives a test a tmpfs of a chosen size on its own temporary folder, so that it can meet a full or
 * read-only disk. The constructor records success or the error text, and the destructor detaches
 * the mount before m_dir removes the folder.
 */
#include "moor-core/testing/small_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace moor::testing {

SmallVolume::SmallVolume(std::uint64_t size_bytes) {
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0700";
  if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
    m_mounted = true;
  } else {
    m_error = std::string("mount tmpfs: ") + std::strerror(errno);
  }
}

SmallVolume::~SmallVolume() {
  if (m_mounted) ::umount2(m_dir.path().c_str(), MNT_DETACH);
}

void SmallVolume::fill_up(std::string_view name) const {
  const int fd = ::open((m_dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::vector<char> zeros(65536, 0);
  for (;;) {
    ssize_t n = ::write(fd, zeros.data(), zeros.size());
    // A short write still counts as progress, so the loop goes on until nothing more fits.
    if (n > 0) continue;
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    ASSERT_EQ(err, ENOSPC) << std::strerror(err);
    return;
  }
}

void SmallVolume::make_read_only() const {
  ASSERT_TRUE(m_mounted) << m_error;
  ASSERT_EQ(::mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0)
      << std::strerror(errno);
}

}  // namespace moor::testing
