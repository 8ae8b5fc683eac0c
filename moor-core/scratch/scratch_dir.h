#pragma once

#include <filesystem>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor {

// A temporary folder owned by this value: when it is dropped, the folder is
// removed with everything in it (a failure to remove is ignored). Removal
// works on descriptors and never follows a symbolic link, so a link planted
// inside (for example by an archive or a remote listing) is removed as a link
// and what it points at is left alone. Move-only; one thread at a time.
class ScratchDir {
 public:
  ScratchDir() = default;
  explicit ScratchDir(std::filesystem::path path) : m_path(std::move(path)) {}
  ~ScratchDir() { remove_now(); }
  ScratchDir(ScratchDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  ScratchDir& operator=(ScratchDir&& other) noexcept;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder's absolute path; empty after a move or release.
  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // Keeps the folder on disk (the caller takes it over) and returns its path.
  [[nodiscard]] std::filesystem::path release();

 private:
  void remove_now();

  std::filesystem::path m_path;
};

// Creates a new folder, 0700, named prefix + 6 random letters or digits
// (the kernel's generator), inside `work_dir` (a job passes its own folder, so
// that everything it leaves after a crash is in one place) or, when that is
// empty, inside the system temporary folder. An existing name is never reused:
// the creation is exclusive and a clash draws a new name. The parent is not
// created. Failure: the system error of the creation (a missing or read-only
// parent, a full disk); nothing is left behind. Any thread.
[[nodiscard]] Result<ScratchDir> create_scratch_dir(std::string_view prefix, const std::filesystem::path& work_dir);

// Removes `path` and, when it is a real folder, everything inside it, without
// following symbolic links at any level (a link is removed itself). A missing
// path succeeds. Failure: the first system error met. Any thread.
[[nodiscard]] Result<void> remove_tree_no_follow(const std::filesystem::path& path);

}  // namespace moor
