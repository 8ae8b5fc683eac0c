/*
 * Writes pieces of bytes in loops that run until the whole piece is taken, since one write may
 * accept only part of it. The growing path spends an allowance, and asks for the link count and
 * the free space when that is smaller than what is left. The overwriting path does neither and
 * leaves the allowance alone. The buffered writer gathers small pieces and hands them to the
 * growing path.
 */
#include "moor-core/storage/checked_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "moor-core/texts/archive_texts.h"

namespace moor::storage {
namespace {

constexpr std::uint64_t kRecheckEvery = 1048576;

}  // namespace

CheckedFileWriter::CheckedFileWriter(platform::FileHandle file, std::filesystem::path folder, FreeSpaceProbe probe)
    : CheckedFileWriter(platform::posix_writable_file(std::move(file)), std::move(folder), std::move(probe)) {}

CheckedFileWriter::CheckedFileWriter(std::unique_ptr<platform::WritableFile> file, std::filesystem::path folder,
                                     FreeSpaceProbe probe)
    : m_folder(std::move(folder)), m_file(std::move(file)), m_probe(std::move(probe)) {}

Result<void> CheckedFileWriter::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // Tested again after a partial write: if 2 MiB of a 3 MiB piece were taken, the allowance is 0
    // and the last 1 MiB is checked anew.
    if (m_allowance < bytes.size()) {
      if (TRY(m_file->status()).links == 0) {
        return Error::from_errno(ENOENT).context(texts::kFileBeingWrittenWasRemoved, ErrorKind::NotFound);
      }
      TRY(check_free_space(m_folder, bytes.size(), m_probe));
      m_allowance = kRecheckEvery;
    }
    const std::size_t written = TRY(m_file->write_some(bytes));
    // Without this exit a file that accepts nothing would keep the loop running forever.
    if (written == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    // A checked piece may be larger than the allowance; the clamp stops the unsigned value from
    // wrapping to a huge one that would end all further checks.
    m_allowance -= std::min<std::uint64_t>(m_allowance, written);
    bytes = bytes.subspan(written);
  }
  return ok();
}

Result<void> CheckedFileWriter::write_over(std::uint64_t offset, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const std::size_t written = TRY(m_file->write_some_at(offset, bytes));
    if (written == 0) return Error(ErrorKind::WriteZero, "failed to write whole buffer");
    offset += written;
    bytes = bytes.subspan(written);
  }
  return ok();
}

Result<void> BufferedCheckedWriter::write(std::span<const std::byte> bytes) {
  // With 8000 bytes held, a piece of 300 would make 8300, over 8192, so the held bytes go first.
  // This also keeps the order for a large piece that bypasses the buffer below.
  if (m_used + bytes.size() > kBufferSize) TRY(flush());
  if (bytes.size() >= kBufferSize) return m_writer.write(bytes);
  std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
  m_used += bytes.size();
  return ok();
}

Result<void> BufferedCheckedWriter::flush() {
  if (m_used == 0) return ok();
  Result<void> written = m_writer.write(std::span(m_buffer.data(), m_used));
  if (!written) {
    if (written.error().kind() == ErrorKind::WriteZero) {
      return Error(ErrorKind::WriteZero, "failed to write the buffered data");
    }
    return written;
  }
  m_used = 0;
  return ok();
}

}  // namespace moor::storage
