/*
 * Turns a checked "offline/..." path into a folder descriptor plus a file name, and creates the
 * file relative to that descriptor. Both write_new and place start with open_parent, which checks
 * the text and then creates and opens the folders part by part. After that, write_new goes
 * straight to write_file, while place tries a hard link first and uses write_file when linking is
 * not possible. The Parent value carries the last folder's own descriptor between these steps, so
 * m_folder stays open for later calls.
 */
#include "moor-core/web/offline/offline_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/storage/checked_file_writer.h"
#include "moor-core/texts/web_texts.h"

namespace moor::web {
namespace {

constexpr std::string_view kOfflinePrefix = "offline/";
constexpr std::size_t kCopyBlock = 65536;

// Empty parts are kept, so a caller can refuse them: "a//b" gives "a", "", "b", and "a/" gives
// "a", "". The result has at least one part, even for empty text. The views point into `path`.
std::vector<std::string_view> parts_of(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool is_safe_offline_path(std::string_view path) {
  // The system calls take C strings, which end at the first NUL, so a name holding one would be
  // checked in full but created cut short.
  if (!path.starts_with(kOfflinePrefix) || path.find('\0') != std::string_view::npos) return false;
  for (std::string_view part : parts_of(path.substr(kOfflinePrefix.size()))) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

Result<OfflineFolder> OfflineFolder::open(const std::filesystem::path& output_folder, storage::FreeSpaceProbe probe) {
  std::filesystem::path path = output_folder / "offline";
  // O_NOFOLLOW concerns the last part, "offline"; links within output_folder itself are still
  // followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  return OfflineFolder(std::move(path), platform::FileHandle(fd), std::move(probe));
}

Result<OfflineFolder::Parent> OfflineFolder::open_parent(std::string_view offline_path) const {
  if (!is_safe_offline_path(offline_path)) {
    return Error::format(ErrorKind::InvalidInput, texts::kInvalidOfflinePath, {offline_path});
  }
  std::vector<std::string_view> parts = parts_of(offline_path.substr(kOfflinePrefix.size()));
  // parts.back() exists because parts_of gives at least one part, and the check above has ruled
  // out an empty one. For "offline/a/b/page.html" the name is "page.html" and the loop below
  // handles "a" and "b".
  Parent parent{platform::FileHandle(), std::string(parts.back()), m_path};
  int dir = m_folder.fd();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string name(parts[i]);
    // EEXIST may mean a folder, a file or a link. The openat that follows accepts just a real
    // folder, so the two calls belong together. Folders made here stay when a later step fails.
    if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) return Error::from_errno(errno);
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Error::from_errno(errno);
    // parent.folder owns the descriptor that `dir` held in the previous round, so it is replaced
    // after openat has used it.
    parent.folder = platform::FileHandle(fd);
    parent.path /= name;
    dir = fd;
  }
  // For a file directly in the folder, such as "offline/index.html", the loop did not run. Parent
  // owns its descriptor, so it gets a duplicate rather than the one m_folder owns.
  if (!parent.folder.is_open()) {
    const int fd = ::fcntl(m_folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Error::from_errno(errno);
    parent.folder = platform::FileHandle(fd);
  }
  return parent;
}

// Creates the file new and fills it from `bytes`, or from `source_fd` when
// that is not negative; removes it again when anything fails.
Result<void> OfflineFolder::write_file(Parent& parent, std::string_view bytes, int source_fd) {
  // With O_EXCL an existing name fails here, before the removal below can be reached, so that
  // removal concerns a file this call created.
  const int fd =
      ::openat(parent.folder.fd(), parent.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::from_errno(errno);
  storage::CheckedFileWriter writer(platform::FileHandle(fd), parent.path, m_probe);
  // TRY returns early; inside a lambda those returns end up in `filled`, so a failure at any step
  // still reaches the unlinkat.
  auto fill = [&]() -> Result<void> {
    if (source_fd < 0) {
      TRY(writer.write(bytes));
    } else {
      // The caller keeps source_fd, so the reader owns a duplicate. Duplicates share one file
      // offset; place has read nothing yet, so the copy starts at byte 0.
      platform::FileHandle source(::fcntl(source_fd, F_DUPFD_CLOEXEC, 0));
      if (!source.is_open()) return Error::from_errno(errno);
      std::vector<std::byte> block(kCopyBlock);
      for (;;) {
        TRY(check_cancelled());
        const std::size_t got = TRY(source.read_some(block));
        if (got == 0) break;
        TRY(writer.write(std::span<const std::byte>(block.data(), got)));
      }
    }
    TRY(writer.sync());
    return writer.close();
  };
  Result<void> filled = fill();
  if (!filled) ::unlinkat(parent.folder.fd(), parent.name.c_str(), 0);
  return filled;
}

Result<void> OfflineFolder::write_new(std::string_view offline_path, std::string_view bytes) {
  Parent parent = TRY(open_parent(offline_path));
  return write_file(parent, bytes, -1);
}

Result<void> OfflineFolder::place(const std::filesystem::path& source, std::string_view offline_path) {
  Parent parent = TRY(open_parent(offline_path));
  const int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  platform::FileHandle input(fd);
  struct stat info {};
  // Asked of the open descriptor, so the answer is about the very file that is linked or copied
  // below.
  if (::fstat(fd, &info) != 0) return Error::from_errno(errno);
  if (!S_ISREG(info.st_mode)) return Error::from_errno(EINVAL);
  TRY(check_cancelled());
  // A hard link shares the stored body's blocks; across file systems, or
  // where links are not allowed, the body is copied. The link is made to the
  // file opened above, never to whatever the path names by now.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the opened
  // file rather than that entry. A linked file keeps the mode of the source, not 0600.
  if (::linkat(AT_FDCWD, opened.c_str(), parent.folder.fd(), parent.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return ok();
  }
  // A name already taken would stop the copy as well, so it is reported at once. Other link errors
  // fall through to the copy.
  if (errno == EEXIST) return Error::from_errno(errno);
  return write_file(parent, {}, fd);
}

}  // namespace moor::web
