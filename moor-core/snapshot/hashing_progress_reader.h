#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/snapshot/byte_stream.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::snapshot {

// The stage every file's data passes on its way from the source into the
// archive: it tests the thread's cancel token before each read, counts the
// bytes delivered on the file's transfer and emits a "progress" event at most
// every 200 ms. The TAR writer hashes exactly the bytes it pulled from here
// (on its digest thread), so each byte is hashed once. Does not own the
// inner source; owns the transfer handle. Job thread only.
class HashingProgressReader final : public ByteSource {
 public:
  HashingProgressReader(ByteSource& inner, TransferHandle transfer)
      : m_inner(inner), m_transfer(std::move(transfer)) {}

  // write_hashed_with_progress.
  Result<std::size_t> read(std::span<std::byte> buffer) override;

  [[nodiscard]] std::uint64_t bytes() const { return m_bytes; }
  [[nodiscard]] TransferHandle& transfer() { return m_transfer; }

 private:
  ByteSource& m_inner;
  TransferHandle m_transfer;
  std::uint64_t m_bytes = 0;
};

// Reads into `buffer` through the stage: the I/O form of the cancellation
// error (kind Other carrying Cancelled) when the thread's token is cancelled,
// else the inner source's count or error.
Result<std::size_t> write_hashed_with_progress(HashingProgressReader& reader, std::span<std::byte> buffer);

}  // namespace moor::snapshot
