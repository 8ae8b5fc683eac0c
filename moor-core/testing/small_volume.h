#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// A small tmpfs of `size_bytes` mounted on a fresh temporary folder, for
// full-disk tests; unmounted (lazily) and removed when dropped. Mounting needs
// root (CAP_SYS_ADMIN): when it fails, mounted() is false and error() says
// why, for MOOR_REQUIRE.
class SmallVolume {
 public:
  explicit SmallVolume(std::uint64_t size_bytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  [[nodiscard]] bool mounted() const { return m_mounted; }
  [[nodiscard]] const std::string& error() const { return m_error; }
  [[nodiscard]] const std::filesystem::path& path() const { return m_dir.path(); }
  [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return m_dir / name; }

  // Writes zeros into a new file `name` until the volume refuses more
  // (ENOSPC), leaving it completely full. Aborts the test on other errors.
  void fill_up(std::string_view name) const;
  // Remounts the volume read-only, so that nobody, root included, can create
  // a file in it (EROFS). Aborts the test when the remount fails.
  void make_read_only() const;

 private:
  TempDir m_dir{"moor-volume-"};
  bool m_mounted = false;
  std::string m_error;
};

}  // namespace moor::testing
