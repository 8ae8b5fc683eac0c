#pragma once

#include <filesystem>
#include <optional>

#include "moor-core/base/result.h"

namespace moor::storage {

// Creates `folder` with its missing parents (new folders 0700) and succeeds
// only when it is a real folder, not a symbolic link: the link test is made on
// the folder's own metadata (lstat) twice. Failures: the system error of
// creating or reading it; "Choose a working folder that is not a symbolic
// link" in the thread's language. Any thread.
[[nodiscard]] Result<void> ensure_not_symlink(const std::filesystem::path& folder);

// The calling thread's working folder (its scratch root), where
// create_scratch_dir (moor-core/scratch) puts its folders: set by the job
// runner to the job's own folder so that everything a job leaves behind after
// a crash is in one place. Empty by default; only the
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

}  // namespace moor::storage
