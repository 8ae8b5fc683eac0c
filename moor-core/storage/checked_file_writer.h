#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include <memory>
#include "moor-core/base/result.h"

#include "moor-core/platform/file_handle.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/storage/free_space.h"

namespace moor::storage {

// A file writer that keeps the free-space reserve while a file grows: before
// writing more than it has been allowed since the last check, it checks the
// volume of its folder for all the bytes still to write of that piece, then
// allows 1 MiB more. The first write always checks. At each check it also
// asks whether the file still has a name: a file whose folder was removed
// meanwhile (a drive pulled, the folder deleted) can never be kept, so
// writing on would only fill the disk for nothing. Owns its file (closed
// when dropped). One thread at a time.
class CheckedFileWriter {
 public:
  // `folder` is the folder whose volume is measured (the file's own folder).
  CheckedFileWriter(platform::FileHandle file, std::filesystem::path folder, FreeSpaceProbe probe = {});
  CheckedFileWriter(std::unique_ptr<platform::WritableFile> file, std::filesystem::path folder,
                    FreeSpaceProbe probe = {});

  // Writes every byte of the piece. Failures: NotFound "The file being
  // written was removed" (in the thread's language) over the system's ENOENT
  // text when the file lost its last name; a free-space error of check_free_space (nothing of the
  // remaining bytes was written then); the system error of the write or of
  // the status (ENOSPC / EDQUOT are StorageFull); or WriteZero "failed to
  // write whole buffer" when the file accepted no byte.
  [[nodiscard]] Result<void> write(std::span<const std::byte> bytes);
  [[nodiscard]] Result<void> write(std::string_view bytes) { return write(std::as_bytes(std::span(bytes))); }

  // Writes every byte of the piece over what the file already holds from
  // `offset` on (offset + size at most the file's size): the file does not
  // grow, so no free space is checked; where write() continues does not
  // move. Failures: the system error of the write, or WriteZero "failed to
  // write whole buffer" when the file accepted no byte.
  [[nodiscard]] Result<void> write_over(std::uint64_t offset, std::span<const std::byte> bytes);

  // Drops everything written from `size` on; the next write continues
  // there. The allowance is kept (it only ever errs on the safe side).
  // Failure: the system error.
  [[nodiscard]] Result<void> truncate(std::uint64_t size) { return m_file->truncate(size); }
  // Flushes the file to the disk (fsync). Failure: the system error.
  [[nodiscard]] Result<void> sync() { return m_file->sync(); }
  // Closes the file, reporting a late write error. Failure: the system error.
  [[nodiscard]] Result<void> close() { return m_file->close(); }

  [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
  // Bytes that may still be written before the next free-space check.
  [[nodiscard]] std::uint64_t allowance() const { return m_allowance; }

 private:
  std::filesystem::path m_folder;
  std::uint64_t m_allowance = 0;
  std::unique_ptr<platform::WritableFile> m_file;
  FreeSpaceProbe m_probe;
};

// The same rules behind an 8 KiB buffer, for files written in small pieces
// (index lines and the like). Writes the buffered bytes on flush() only; a
// writer dropped unflushed loses them (callers flush, then sync or close).
// Does not own the underlying writer, which must outlive it.
class BufferedCheckedWriter {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedCheckedWriter(CheckedFileWriter& writer) : m_writer(writer) {}

  // Buffers the piece, passing full buffers on; a piece larger than the
  // buffer goes straight to the writer after the buffered bytes. Failures:
  // those of CheckedFileWriter::write, where a write that takes no byte is
  // WriteZero "failed to write the buffered data".
  [[nodiscard]] Result<void> write(std::span<const std::byte> bytes);
  [[nodiscard]] Result<void> write(std::string_view bytes) { return write(std::as_bytes(std::span(bytes))); }
  // Passes the buffered bytes on. Failures: as write.
  [[nodiscard]] Result<void> flush();

 private:
  CheckedFileWriter& m_writer;
  std::array<std::byte, kBufferSize> m_buffer{};
  std::size_t m_used = 0;
};

}  // namespace moor::storage
