#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/result.h"
#include "moor-core/snapshot/archive_entries.h"
#include "moor-core/storage/checked_file_writer.h"

namespace moor::kubernetes {

// A new file written while the free space of `folder`'s volume is watched:
// the first write checks for its whole size plus the 32 MiB reserve, and a
// later write checks again only when it is larger than what is left of the
// 1 MiB allowed after the last check. The backup writes its object and index
// files and copies unchanged objects through it; the restore its manifests.
// Owns the file (closed when dropped). One thread at a time.
class SpaceCheckedFile {
 public:
  // Creates `path` new (0600, close-on-exec); an existing entry fails with
  // AlreadyExists. Failure: the system error.
  [[nodiscard]] static Result<SpaceCheckedFile> create(const std::filesystem::path& path,
                                                       std::filesystem::path folder,
                                                       storage::FreeSpaceProbe probe = {});

  // Writes every byte. Failures: the free-space check's error, the system
  // error of the write, WriteZero when the file takes no byte.
  [[nodiscard]] Result<void> write_all(std::span<const std::byte> bytes) { return m_writer.write(bytes); }
  [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes) {
    return m_writer.write(std::as_bytes(bytes));
  }
  // Flushes the file to the disk (fsync), then closes it. Failure: the
  // system error.
  [[nodiscard]] Result<void> sync_and_close();

  [[nodiscard]] std::uint64_t budget() const { return m_writer.allowance(); }

 private:
  explicit SpaceCheckedFile(storage::CheckedFileWriter writer) : m_writer(std::move(writer)) {}
  storage::CheckedFileWriter m_writer;
};

// The file as the sink of an age writer.
class SpaceCheckedSink final : public ByteSink {
 public:
  explicit SpaceCheckedSink(SpaceCheckedFile& file) : m_file(file) {}
  Result<void> write(std::span<const std::uint8_t> data) override { return m_file.write_all(data); }

 private:
  SpaceCheckedFile& m_file;
};

// The file as the target of a verified copy out of an archive.
class SpaceCheckedRestoreFile final : public snapshot::RestoreFile {
 public:
  explicit SpaceCheckedRestoreFile(SpaceCheckedFile file) : m_file(std::move(file)) {}
  Result<void> write(std::span<const std::byte> data) override { return m_file.write_all(data); }
  Result<void> finish() override { return m_file.sync_and_close(); }

 private:
  SpaceCheckedFile m_file;
};

}  // namespace moor::kubernetes
