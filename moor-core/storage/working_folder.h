#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::storage {

// Creates `folder` with its missing parents (new folders 0700) and succeeds
// only when it is a real folder, not a symbolic link: the link test is made on
// the folder's own metadata (lstat) twice. Failures: the system error of
// creating or reading it; "Choose a working folder that is not a symbolic
// link" in the thread's language. Any thread.
[[nodiscard]] Result<void> ensure_not_symlink(const std::filesystem::path& folder);

// The calling thread's working folder, where create_work_temp_dir puts its
// folders: set by the job runner to the job's own folder so that everything a
// job leaves behind after a crash is in one place. Empty by default; only the
// thread that set it sees it.
// Sets it and returns the previous value (to hand to restore_thread_work_dir).
std::optional<std::filesystem::path> set_thread_work_dir(std::filesystem::path folder);
// Puts a previous value back (empty: no working folder).
void restore_thread_work_dir(std::optional<std::filesystem::path> previous);
// The thread's current working folder.
[[nodiscard]] const std::optional<std::filesystem::path>& thread_work_dir();

// Sets the thread's working folder for a scope and restores the previous one
// on every way out.
class ThreadWorkDirScope {
 public:
  explicit ThreadWorkDirScope(std::filesystem::path folder) : m_previous(set_thread_work_dir(std::move(folder))) {}
  ~ThreadWorkDirScope() { restore_thread_work_dir(std::move(m_previous)); }
  ThreadWorkDirScope(const ThreadWorkDirScope&) = delete;
  ThreadWorkDirScope& operator=(const ThreadWorkDirScope&) = delete;

 private:
  std::optional<std::filesystem::path> m_previous;
};

// A temporary folder removed with its content when dropped (unless released).
// Move-only; owned by one thread at a time.
class WorkTempDir {
 public:
  explicit WorkTempDir(std::filesystem::path path) : m_path(std::move(path)) {}
  WorkTempDir(WorkTempDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
  WorkTempDir& operator=(WorkTempDir&&) = delete;
  WorkTempDir(const WorkTempDir&) = delete;
  WorkTempDir& operator=(const WorkTempDir&) = delete;
  ~WorkTempDir();

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  // Keeps the folder on disk and returns its path.
  [[nodiscard]] std::filesystem::path release();

 private:
  std::filesystem::path m_path;
};

// Creates a new folder (0700) named prefix + 6 random letters/digits inside
// the thread's working folder, or the system's temporary folder when none is
// set. Failure: the system error.
[[nodiscard]] Result<WorkTempDir> create_work_temp_dir(std::string_view prefix);

}  // namespace moor::storage
