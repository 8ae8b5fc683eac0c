#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/parallel/lane_messages.h"

namespace moor {

// The messages of one file's stream, in this order: Metadata exactly once,
// any number of Chunks, Digest exactly once and only after a successful
// download.
struct LaneMetadata {
  std::int64_t modified = 0;  // Unix seconds
};
struct LaneChunk {
  std::vector<std::byte> bytes;  // 1 to kLaneChunkMax bytes of content
};
struct LaneDigest {
  std::string sha256_hex;  // lower-case hexadecimal SHA-256 of all content sent
};
using LaneStreamMessage = std::variant<LaneMetadata, LaneChunk, LaneDigest>;

inline constexpr std::size_t kLaneChunkMax = 64 * 1024;
// A worker runs ahead of the archive writer by at most this many messages.
inline constexpr std::size_t kLaneStreamCapacity = 2;

namespace detail {
struct RemoteFileStreamState;
}

// The writing end of a RemoteFileStream, owned by one lane worker. Dropping
// it (or close()) tells the reader that nothing more comes. Move-only.
class LaneStreamWriter {
 public:
  explicit LaneStreamWriter(std::shared_ptr<detail::RemoteFileStreamState> state);
  LaneStreamWriter(LaneStreamWriter&&) noexcept = default;
  LaneStreamWriter& operator=(LaneStreamWriter&&) noexcept;
  ~LaneStreamWriter();

  void close();
  [[nodiscard]] detail::RemoteFileStreamState* state() const { return m_state.get(); }

 private:
  std::shared_ptr<detail::RemoteFileStreamState> m_state;
};

// The reading end (LaneStreamReader), kept by the batch's thread and handed
// to the archive consumer. While it waits for a message it relays the
// workers' events (at least every 50 ms) and checks the thread's current
// token and the batch token. Dropping it (or close()) makes the worker's
// next send fail. Move-only; batch thread only.
class LaneStreamReader {
 public:
  // `relay` and `batch_token` may be null (a stream outside a batch); when
  // set they must outlive the reader.
  LaneStreamReader(std::shared_ptr<detail::RemoteFileStreamState> state, LaneMessageChannel* relay,
                   CancelToken* batch_token);
  LaneStreamReader(LaneStreamReader&&) noexcept = default;
  LaneStreamReader& operator=(LaneStreamReader&&) noexcept;
  ~LaneStreamReader();

  void close();

 private:
  friend Result<std::int64_t> read_lane_metadata(LaneStreamReader& reader);
  friend Result<std::size_t> read_lane_stream(LaneStreamReader& reader, std::span<std::byte> buffer);
  friend Result<std::string> finish_lane_stream(LaneStreamReader& reader);

  [[nodiscard]] bool cancelled() const;
  Result<LaneStreamMessage> wait_message();
  std::size_t copy_from_chunk(std::span<std::byte> buffer);

  std::shared_ptr<detail::RemoteFileStreamState> m_state;
  LaneMessageChannel* m_relay;
  CancelToken* m_batch_token;
  std::vector<std::byte> m_chunk;
  std::size_t m_chunk_pos = 0;
  std::optional<std::string> m_final_digest;
};

// A new stream of capacity kLaneStreamCapacity: (writing end, reading end).
[[nodiscard]] std::pair<LaneStreamWriter, LaneStreamReader> make_remote_file_stream(
    LaneMessageChannel* relay = nullptr, CancelToken* batch_token = nullptr);

// Sends one message, waiting while the stream is full. Fails, dropping the
// message, with the I/O form of Cancelled when the calling thread's current
// token (in a worker, the batch token) is cancelled (also while waiting), or
// with an I/O error of kind BrokenPipe when the reading end is gone. Worker
// thread only.
Result<void> send_lane_chunk(LaneStreamWriter& writer, LaneStreamMessage message);
// Sends bytes as consecutive Chunks of at most 64 KiB; empty input sends
// nothing. The first failure of send_lane_chunk is returned.
Result<void> write_lane_stream(LaneStreamWriter& writer, std::span<const std::byte> bytes);

// Waits for the first message, which must be Metadata: its modification
// time, else "Missing remote file metadata"; Cancelled on a Stop or a
// cancelled batch; "Remote file stream ended prematurely" when the worker
// ended without it.
Result<std::int64_t> read_lane_metadata(LaneStreamReader& reader);
// Reads content: the number of bytes copied into `buffer`, 0 at the end of
// content (the Digest was met) or for an empty buffer. Failures are I/O
// errors of kind Other: the Cancelled form, "Unexpected remote file
// metadata", or one carrying the wait's error (a stream that ended early).
Result<std::size_t> read_lane_stream(LaneStreamReader& reader, std::span<std::byte> buffer);
// After the consumer has read the listed size: the Digest text, or "Remote
// file exceeded its expected size" when content is left over or follows.
Result<std::string> finish_lane_stream(LaneStreamReader& reader);

}  // namespace moor
