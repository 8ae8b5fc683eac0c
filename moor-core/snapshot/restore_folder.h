#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/snapshot/archive_entries.h"

namespace moor::snapshot {

// The folder a restore writes into before it gets its final name: created
// (0700) inside the restore parent as ".quillmoor-restore-" + id + "-" + 6
// random characters, held open so that every file is created relative to it
// and no link is ever followed, and removed with its content when dropped
// unless it was published (at any depth, with a bounded number of open
// descriptors). Its files are created and written through
// `file_system`, which must outlive it. Move-only; the reading thread only.
class RestoreStaging {
 public:
  // A relative parent is taken relative to the current folder. Failure: the
  // system error.
  static Result<RestoreStaging> create(const std::filesystem::path& parent, std::string_view id,
                                       platform::FileSystem& file_system = platform::posix_file_system());

  RestoreStaging(RestoreStaging&& other) noexcept;
  RestoreStaging& operator=(RestoreStaging&&) = delete;
  ~RestoreStaging();

  [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
  [[nodiscard]] const std::filesystem::path& parent() const { return m_parent; }
  [[nodiscard]] const platform::FileHandle& folder() const { return m_folder; }
  [[nodiscard]] platform::FileSystem& file_system() const { return *m_file_system; }

  // Moves the folder to `final_path` without replacing anything: "Restore
  // destination exists" when something is there already. Failure: that text
  // or the system error; the staging folder is then still removed on drop.
  Result<void> publish(const std::filesystem::path& final_path);

 private:
  RestoreStaging(std::filesystem::path parent, std::filesystem::path path, platform::FileHandle folder,
                 platform::FileSystem& file_system)
      : m_file_system(&file_system),
        m_parent(std::move(parent)),
        m_path(std::move(path)),
        m_folder(std::move(folder)) {}

  platform::FileSystem* m_file_system;
  std::filesystem::path m_parent;
  std::filesystem::path m_path;
  platform::FileHandle m_folder;
  bool m_published = false;
};

// The final restore folder: the parent joined with "Дорби-восстановление-" + id.
[[nodiscard]] std::filesystem::path final_restore_folder(const std::filesystem::path& parent, std::string_view id);

// The most folders a restored file may lie in, one inside the other: far
// more than our own archives hold or real trees need, and a bound on the
// work and on the folders a foreign archive can make.
inline constexpr std::ptrdiff_t kMaxRestoreFolderDepth = 1024;

// Creates the restore file of an archive path inside the staging folder: the
// path must pass check_portable_path (its texts) and lie at most
// kMaxRestoreFolderDepth folders deep ("The archive's folders are nested
// deeper than 1024 levels; such an archive cannot be restored", before
// anything of it is made); its folders are
// made one component at a time relative to the staging folder and a file is
// created new (0600) through the staging's file system, none of it through a
// link (O_NOFOLLOW, openat); the file is written through a CheckedFileWriter
// on the staging folder. A
// creation failure is "Could not extract path. If file names differ only in
// letter case, ..." around the system error. Texts in the thread's language.
Result<std::unique_ptr<RestoreFile>> create_restore_file(const RestoreStaging& staging,
                                                         std::string_view archive_path);

// Walks the whole staging folder (links not followed, descriptors and memory
// bounded whatever its depth: walk_folder_tree) and fails on the first error
// the walk reports, as "Could not read the restored folder " + path around it.
Result<void> check_restored_tree(const std::filesystem::path& folder);

}  // namespace moor::snapshot
