#pragma once

#include <span>

#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/storage/checked_file_writer.h"

namespace moor::snapshot {

// The archive and restore files are written through the storage module's
// CheckedFileWriter, which keeps the free-space reserve while the file grows.
// Does not own the writer, which must outlive the sink. One thread at a time.
class CheckedFileSink final : public ByteSink {
 public:
  explicit CheckedFileSink(storage::CheckedFileWriter& writer) : m_writer(writer) {}
  // Failures: those of CheckedFileWriter::write (free space, system errors).
  Result<void> write(std::span<const std::byte> data) override { return m_writer.write(data); }
  // Failure: the system error.
  Result<void> truncate(std::uint64_t size) override { return m_writer.truncate(size); }

 private:
  storage::CheckedFileWriter& m_writer;
};

}  // namespace moor::snapshot
