/*
 * Restores files into a hidden, randomly named staging folder and gives it its final name in one
 * rename. Files are created below the staging folder's descriptor, one path component at a time.
 * Until the folder is published, the staging object owns it and its destructor removes the whole
 * tree, so a restore that fails midway leaves nothing under the final name. Publishing hands the
 * folder over and ends that ownership.
 */
#include "moor-core/snapshot/restore_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/folder_tree.h"
#include "moor-core/storage/checked_file_writer.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::snapshot {
namespace {

constexpr std::string_view kFinalPrefix = "Дорби-восстановление-";

class CheckedRestoreFile final : public RestoreFile {
 public:
  explicit CheckedRestoreFile(storage::CheckedFileWriter writer) : m_writer(std::move(writer)) {}
  Result<void> write(std::span<const std::byte> data) override { return m_writer.write(data); }
  // Syncs before closing, so a write error that the disk reports late still fails the restore of
  // this file.
  Result<void> finish() override {
    TRY(m_writer.sync());
    return m_writer.close();
  }

 private:
  storage::CheckedFileWriter m_writer;
};

// Opens (creating when missing) the folder `name` inside `dir` without
// following a link.
Result<platform::FileHandle> open_child_folder(int dir, const std::string& name) {
  // An existing name is accepted because earlier files may have made the folder. What it really is
  // gets settled by the open below, which fails for a link or a file.
  if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  return platform::FileHandle(fd);
}

Result<std::unique_ptr<platform::WritableFile>> create_below(const RestoreStaging& staging,
                                                             std::string_view archive_path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` keeps the last component: for "a/b" the starts are 0 and 2, then 4 ends the loop. A
  // path without a slash gives one part.
  while (start <= archive_path.size()) {
    const std::size_t slash = archive_path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? archive_path.size() : slash;
    parts.emplace_back(archive_path.substr(start, end - start));
    start = end + 1;
  }
  platform::FileHandle folder;
  const platform::FileHandle* dir = &staging.folder();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // The child is opened through the parent's descriptor before the assignment replaces that
    // handle. The staging folder's own handle is only pointed to, so it stays open for the next
    // file.
    folder = TRY(open_child_folder(dir->fd(), parts[i]));
    dir = &folder;
  }
  return staging.file_system().create_new_in(*dir, parts.back());
}

}  // namespace

Result<RestoreStaging> RestoreStaging::create(const std::filesystem::path& parent, std::string_view id,
                                              platform::FileSystem& file_system) {
  std::error_code ec;
  // Made absolute once, so a later change of the working directory cannot redirect the cleanup or
  // the rename.
  std::filesystem::path absolute = std::filesystem::absolute(parent, ec);
  if (ec) return Error::from_errno(ec.value());
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = absolute / storage::random_name(".quillmoor-restore-" + std::string(id) + "-");
    if (::mkdir(path.c_str(), 0700) != 0) {
      // A taken name is tried again with a new random one, up to nine attempts in all. Other
      // errors end it at once.
      if (errno == EEXIST && attempt < 8) continue;
      return Error::from_errno(errno);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Kept because rmdir may overwrite errno.
      const int saved = errno;
      ::rmdir(path.c_str());
      return Error::from_errno(saved);
    }
    return RestoreStaging(std::move(absolute), std::move(path), platform::FileHandle(fd), file_system);
  }
}

RestoreStaging::RestoreStaging(RestoreStaging&& other) noexcept
    : m_file_system(other.m_file_system),
      m_parent(std::move(other.m_parent)),
      m_path(std::move(other.m_path)),
      m_folder(std::move(other.m_folder)),
      m_published(other.m_published) {
  // Marks the moved-from object as done, or its destructor would delete the folder that now
  // belongs to the new one.
  other.m_published = true;
}

// Empties the tree through the open descriptor, then removes the folder itself by path. Failures
// are ignored, as a destructor has no way to report them.
RestoreStaging::~RestoreStaging() {
  if (m_published || m_path.empty()) return;
  // Not std::filesystem::remove_all: it holds a descriptor for every level
  // of the tree.
  (void)walk_folder_tree(m_folder, TreeWalk::Remove);
  ::rmdir(m_path.c_str());
}

Result<void> RestoreStaging::publish(const std::filesystem::path& final_path) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as an existing
  // destination.
  if (std::filesystem::symlink_status(final_path, ec).type() != std::filesystem::file_type::not_found) {
    return Error(ErrorKind::AlreadyExists, "Restore destination exists");
  }
  // The destination may still appear after the check above, so the rename itself also refuses to
  // replace anything, and both cases give the same error.
  auto moved = platform::rename_no_replace(m_path, final_path);
  if (!moved) {
    if (moved.error().kind() == ErrorKind::AlreadyExists) {
      return Error(ErrorKind::AlreadyExists, "Restore destination exists");
    }
    return moved.error();
  }
  // Set before the sync: after the rename the folder is the user's, and it stays in place even
  // when the sync fails and its error is returned. The synced folder is the staging parent, so the
  // final path should lie directly in it.
  m_published = true;
  m_folder = platform::FileHandle();
  return platform::sync_folder(m_parent);
}

std::filesystem::path final_restore_folder(const std::filesystem::path& parent, std::string_view id) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(parent, ec);
  // There is no way to return an error here, so the path is used as given.
  if (ec) absolute = parent;
  return absolute / (std::string(kFinalPrefix) + std::string(id));
}

Result<std::unique_ptr<RestoreFile>> create_restore_file(const RestoreStaging& staging,
                                                         std::string_view archive_path) {
  // Names that only Windows refuses (a component ending in a space or a dot)
  // are valid here and restored as they are.
  TRY(check_portable_path(archive_path));
  // The slashes equal the number of folders above the file: "dir/big.bin" has one. The check comes
  // before anything is created, so a refused path leaves no folders behind.
  if (std::count(archive_path.begin(), archive_path.end(), '/') > kMaxRestoreFolderDepth) {
    return Error(ErrorKind::InvalidData, texts::kArchiveFoldersAreNestedTooDeeplyToRestore.str());
  }
  auto file = create_below(staging, archive_path);
  if (!file) {
    // The kind is passed on explicitly, so callers can still tell the cause under the added text.
    return file.error().context(format_text(texts::kCouldNotExtractIfFileNamesDifferOnly, {shown_name(archive_path)}),
                                file.error().kind());
  }
  platform::FileSystem& file_system = staging.file_system();
  // The writer keeps this callback, which refers to the file system, so the file system must
  // outlive the returned file.
  storage::CheckedFileWriter writer(std::move(*file), staging.path(),
                                    [&file_system](const std::filesystem::path& at) {
                                      return file_system.free_bytes(at);
                                    });
  return std::unique_ptr<RestoreFile>(std::make_unique<CheckedRestoreFile>(std::move(writer)));
}

// Reads through the tree without changing it. O_NOFOLLOW refuses a link in place of the folder
// itself, and a failed open gets the same context as a failed walk.
Result<void> check_restored_tree(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Result<void> walked =
      fd < 0 ? Error::from_errno(errno) : walk_folder_tree(platform::FileHandle(fd), TreeWalk::Read);
  if (!walked) return walked.error().context("Could not read the restored folder " + folder.string());
  return ok();
}

}  // namespace moor::snapshot
