/*
 * Forwards each read to the inner source and reports the running total, which a cancelled or
 * failed read leaves unchanged because it returns before the addition.
 */
#include "moor-core/snapshot/hashing_progress_reader.h"

#include "moor-core/cancel/cancel_token.h"

namespace moor::snapshot {

Result<std::size_t> HashingProgressReader::read(std::span<std::byte> buffer) {
  if (current_token_is_cancelled()) return cancelled_io_error();
  const std::size_t got = TRY(m_inner.read(buffer));
  m_bytes += got;
  report_transfer_progress(m_transfer, m_bytes);
  return got;
}

Result<std::size_t> write_hashed_with_progress(HashingProgressReader& reader, std::span<std::byte> buffer) {
  return reader.read(buffer);
}

}  // namespace moor::snapshot
