/*
 * Reads and replaces whole files and removes single ones, handing failures back as values. The
 * atomic replacement creates, writes, syncs, closes and renames in that order, each step only
 * after the one before it succeeded, so the target's name never points at a half-written file. No
 * state is kept between calls.
 */
#include "moor-core/web/persistence/workspace_files.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "moor-core/platform/file_handle.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/storage/staged_file.h"

namespace moor::web {
Result<void> write_whole(platform::FileHandle& file, std::string_view bytes) {
  std::span<const std::byte> rest = std::as_bytes(std::span(bytes));
  while (!rest.empty()) {
    const std::size_t n = TRY(file.write_some(rest));
    if (n == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    rest = rest.subspan(n);
  }
  return ok();
}

Error file_system_error(const std::error_code& code) {
  // Only in these two categories is the value an errno; other categories number their errors
  // themselves, so just their message is kept.
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return Error::from_errno(code.value());
  }
  return Error(ErrorKind::Other, code.message());
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return Error("Missing checkpoint directory");
  std::filesystem::path staging;
  Result<platform::FileHandle> file = Error(ErrorKind::AlreadyExists, "no staging name");
  // Only a name already taken is worth another try; after eight collisions the last AlreadyExists
  // error is returned.
  for (int attempt = 0; attempt < 8; ++attempt) {
    staging = folder / storage::random_name(".tmp");
    file = platform::open_file(staging, platform::OpenMode::CreateNew);
    if (file || file.error().kind() != ErrorKind::AlreadyExists) break;
  }
  if (!file) return std::move(file).error();
  Result<void> written = write_whole(*file, bytes);
  if (written) written = file->sync();
  // Closed before the rename, so that an error reported by the close still leaves the target
  // untouched.
  if (written) written = file->close();
  if (written) written = platform::rename_replace(staging, target);
  if (!written) {
    (void)::unlink(staging.c_str());
    return written;
  }
  return ok();
}

Result<void> remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ok();
  return Error::from_errno(errno);
}

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  Result<platform::FileHandle> file = platform::open_file(path, platform::OpenMode::Read);
  if (!file) {
    if (file.error().kind() == ErrorKind::NotFound) return std::optional<std::string>();
    return std::move(file).error();
  }
  std::string content;
  std::array<std::byte, 65536> buffer{};
  for (;;) {
    const std::size_t n = TRY(file->read_some(buffer));
    // A read of zero bytes is the end of the file; a file of 70000 bytes needs at least two reads
    // before it.
    if (n == 0) break;
    content.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace moor::web
