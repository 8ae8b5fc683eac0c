#pragma once

// The "offline" folder of a capture, written only through a descriptor of
// the folder: every path is checked to stay inside it ("offline/" followed
// by parts that are not empty, "." or ".."), folders are created one part at
// a time (0700) and files created new (0600), none of it through a link
// (openat with O_NOFOLLOW). Offline paths come from crawled URLs; this is
// what keeps a hostile one inside the copy.
//
// Move-only; one thread at a time.

#include <filesystem>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/storage/free_space.h"

namespace moor::web {

class OfflineFolder {
 public:
  // Opens `output_folder`/offline, which must exist and be a folder, not a
  // link. Failure: the system error.
  [[nodiscard]] static Result<OfflineFolder> open(const std::filesystem::path& output_folder,
                                                  storage::FreeSpaceProbe probe = {});

  // Writes a new file at `offline_path` ("offline/...") with `bytes`, after
  // the free-space check for them, and flushes it to the disk. Failures:
  // "Invalid path in the offline copy: …" (InvalidInput); AlreadyExists for a
  // file that is there (left unchanged); the free-space errors; the system
  // error. A file that failed half-way is removed.
  [[nodiscard]] Result<void> write_new(std::string_view offline_path, std::string_view bytes);

  // Places the regular file `source` at `offline_path` unchanged: a hard
  // link, else a copy in 64 KiB blocks with a cancellation check before each
  // (Cancelled) and the free-space rule. Failures: those of write_new, and
  // the system error of reading `source` (a link there is refused too).
  [[nodiscard]] Result<void> place(const std::filesystem::path& source, std::string_view offline_path);

 private:
  OfflineFolder(std::filesystem::path path, platform::FileHandle folder, storage::FreeSpaceProbe probe)
      : m_path(std::move(path)), m_folder(std::move(folder)), m_probe(std::move(probe)) {}

  struct Parent {
    platform::FileHandle folder;
    std::string name;
    std::filesystem::path path;
  };
  // Opens (creating) the folders of `offline_path`; gives the last one and
  // the file name.
  [[nodiscard]] Result<Parent> open_parent(std::string_view offline_path) const;
  [[nodiscard]] Result<void> write_file(Parent& parent, std::string_view bytes, int source_fd);

  std::filesystem::path m_path;  // the capture's "offline" folder
  platform::FileHandle m_folder;
  storage::FreeSpaceProbe m_probe;
};

// Whether `path` is "offline/" followed by parts that are neither empty,
// "." nor "..", without NUL.
[[nodiscard]] bool is_safe_offline_path(std::string_view path);

}  // namespace moor::web
