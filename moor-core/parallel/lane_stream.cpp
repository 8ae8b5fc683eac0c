/*
 * Moves one file's content from a worker thread to the batch thread through a bounded queue of
 * messages. Both ends share one mutex-guarded state; closing an end sets its flag and wakes the
 * other. The writer waits while the queue is full and the reader while it is empty, in slices of
 * 50 ms so that a Stop is noticed. A consumer calls read_lane_metadata first, then
 * read_lane_stream, and finish_lane_stream last.
 */
#include "moor-core/parallel/lane_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

#include "moor-core/base/mutex.h"
#include "moor-core/base/text_pair.h"

namespace moor {
namespace detail {

struct RemoteFileStreamState {
  Mutex mutex;
  CondVar readable;  // a message arrived or the writer closed
  CondVar writable;  // room freed or the reader closed
  std::deque<LaneStreamMessage> queue GUARDED_BY(mutex);
  bool writer_closed GUARDED_BY(mutex) = false;
  bool reader_closed GUARDED_BY(mutex) = false;
};

}  // namespace detail

namespace {

using namespace std::chrono_literals;
using detail::RemoteFileStreamState;

// The batch thread's longest wait between relaying events and checking for
// a Stop; a blocked worker re-checks its token as often.
constexpr auto kLaneWaitSlice = 50ms;

// These four are the same in both interface languages.
constexpr std::string_view kMissingMetadata = "Missing remote file metadata";
constexpr std::string_view kUnexpectedMetadata = "Unexpected remote file metadata";
constexpr std::string_view kExceededSize = "Remote file exceeded its expected size";
constexpr std::string_view kEndedPrematurely = "Remote file stream ended prematurely";
constexpr TextPair kReaderGone{"Архив перестал читать поток удалённого файла",
                               "The archive stopped reading the remote file stream"};

// The I/O form (kind Other) of a failure met while waiting for a message.
Error as_io_error(const Error& error) {
  // A cancellation gets its own form, so is_cancelled_error still recognises it after the kind has
  // become Other.
  if (is_cancelled_error(error)) return cancelled_io_error();
  return error.context(error.text(), ErrorKind::Other);
}

// Leaves the queue alone, so messages sent before the close can still be read.
void close_writer(RemoteFileStreamState& state) {
  {
    MutexLock lock(state.mutex);
    state.writer_closed = true;
  }
  state.readable.notify_all();
}

void close_reader(RemoteFileStreamState& state) {
  std::deque<LaneStreamMessage> dropped;
  {
    MutexLock lock(state.mutex);
    state.reader_closed = true;
    dropped.swap(state.queue);
  }
  state.writable.notify_all();
}

}  // namespace

LaneStreamWriter::LaneStreamWriter(std::shared_ptr<RemoteFileStreamState> state) : m_state(std::move(state)) {}

LaneStreamWriter& LaneStreamWriter::operator=(LaneStreamWriter&& other) noexcept {
  if (this != &other) {
    // Closes the old stream first; otherwise its reader would never see writer_closed and would
    // wait until a Stop.
    close();
    m_state = std::move(other.m_state);
  }
  return *this;
}

LaneStreamWriter::~LaneStreamWriter() { close(); }

void LaneStreamWriter::close() {
  if (m_state) close_writer(*m_state);
  m_state.reset();
}

LaneStreamReader::LaneStreamReader(std::shared_ptr<RemoteFileStreamState> state, LaneMessageChannel* relay,
                                   CancelToken* batch_token)
    : m_state(std::move(state)), m_relay(relay), m_batch_token(batch_token) {}

LaneStreamReader& LaneStreamReader::operator=(LaneStreamReader&& other) noexcept {
  if (this != &other) {
    close();
    m_state = std::move(other.m_state);
    m_relay = other.m_relay;
    m_batch_token = other.m_batch_token;
    m_chunk = std::move(other.m_chunk);
    m_chunk_pos = other.m_chunk_pos;
    m_final_digest = std::move(other.m_final_digest);
  }
  return *this;
}

LaneStreamReader::~LaneStreamReader() { close(); }

void LaneStreamReader::close() {
  if (m_state) close_reader(*m_state);
  m_state.reset();
}

bool LaneStreamReader::cancelled() const {
  // A failing worker can cancel the batch while the thread's own token stays active, so both are
  // checked.
  return current_token_is_cancelled() || (m_batch_token != nullptr && m_batch_token->is_cancelled());
}

Result<LaneStreamMessage> LaneStreamReader::wait_message() {
  if (!m_state) return Error(std::string(kEndedPrematurely));
  RemoteFileStreamState& state = *m_state;
  for (;;) {
    // Runs before the lock is taken, so slow sinks do not block the worker, and before the
    // cancellation check, so events already sent are relayed even on a Stop.
    if (m_relay != nullptr) relay_lane_messages(*m_relay);
    if (cancelled()) return Error::cancelled();
    MutexLock lock(state.mutex);
    state.readable.wait_for(state.mutex, kLaneWaitSlice,
                            [&]() REQUIRES(state.mutex) { return !state.queue.empty() || state.writer_closed; });
    // Looked at before writer_closed: a digest sent just before the close is still delivered.
    if (!state.queue.empty()) {
      LaneStreamMessage message = std::move(state.queue.front());
      state.queue.pop_front();
      lock.unlock();
      state.writable.notify_one();
      return message;
    }
    if (state.writer_closed) return Error(std::string(kEndedPrematurely));
  }
}

std::size_t LaneStreamReader::copy_from_chunk(std::span<std::byte> buffer) {
  // With 6 bytes left in the chunk and room for 8, this copies 6; the caller gets a short read,
  // not a wait for the next chunk.
  const std::size_t n = std::min(buffer.size(), m_chunk.size() - m_chunk_pos);
  std::memcpy(buffer.data(), m_chunk.data() + m_chunk_pos, n);
  m_chunk_pos += n;
  return n;
}

std::pair<LaneStreamWriter, LaneStreamReader> make_remote_file_stream(LaneMessageChannel* relay,
                                                                      CancelToken* batch_token) {
  auto state = std::make_shared<RemoteFileStreamState>();
  return {LaneStreamWriter(state), LaneStreamReader(state, relay, batch_token)};
}

Result<void> send_lane_chunk(LaneStreamWriter& writer, LaneStreamMessage message) {
  if (current_token_is_cancelled()) return cancelled_io_error();
  RemoteFileStreamState* state = writer.state();
  if (state == nullptr) return Error(ErrorKind::BrokenPipe, kReaderGone.str());
  {
    MutexLock lock(state->mutex);
    // The condition is tested again after each slice, so a timeout or a spurious wakeup does not
    // let a third message in.
    while (state->queue.size() >= kLaneStreamCapacity && !state->reader_closed) {
      // Not in the plain blocking form: a worker stuck behind a slow archive
      // still notices a Stop of its batch within one slice.
      state->writable.wait_for(state->mutex, kLaneWaitSlice);
      if (current_token_is_cancelled()) return cancelled_io_error();
    }
    // Covers both a reader that closed during the wait and one already gone while the queue had
    // room.
    if (state->reader_closed) return Error(ErrorKind::BrokenPipe, kReaderGone.str());
    state->queue.push_back(std::move(message));
  }
  state->readable.notify_one();
  return ok();
}

Result<void> write_lane_stream(LaneStreamWriter& writer, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // 150,000 bytes go out as 65,536, 65,536 and 18,928. If the second send fails, the first chunk
    // stays sent.
    const std::size_t n = std::min(bytes.size(), kLaneChunkMax);
    TRY(send_lane_chunk(writer, LaneChunk{{bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)}}));
    bytes = bytes.subspan(n);
  }
  return ok();
}

Result<std::int64_t> read_lane_metadata(LaneStreamReader& reader) {
  LaneStreamMessage message = TRY(reader.wait_message());
  if (const auto* metadata = std::get_if<LaneMetadata>(&message)) return metadata->modified;
  return Error(std::string(kMissingMetadata));
}

Result<std::size_t> read_lane_stream(LaneStreamReader& reader, std::span<std::byte> buffer) {
  // After the digest no message follows, so waiting again would report a premature end; repeated
  // calls return 0 instead.
  if (buffer.empty() || reader.m_final_digest) return std::size_t{0};
  if (reader.cancelled()) return cancelled_io_error();
  if (reader.m_chunk_pos < reader.m_chunk.size()) return reader.copy_from_chunk(buffer);
  Result<LaneStreamMessage> waited = reader.wait_message();
  if (!waited) return as_io_error(waited.error());
  LaneStreamMessage& message = *waited;
  if (auto* chunk = std::get_if<LaneChunk>(&message)) {
    reader.m_chunk = std::move(chunk->bytes);
    reader.m_chunk_pos = 0;
    // The chunk must hold at least one byte, as those of write_lane_stream do: an empty one would
    // return 0, which means the end of content.
    return reader.copy_from_chunk(buffer);
  }
  if (std::holds_alternative<LaneMetadata>(message)) {
    return Error(ErrorKind::Other, std::string(kUnexpectedMetadata));
  }
  reader.m_final_digest = std::move(std::get<LaneDigest>(message).sha256_hex);
  return std::size_t{0};
}

Result<std::string> finish_lane_stream(LaneStreamReader& reader) {
  // With 5 bytes listed and 6 in the chunk, m_chunk_pos stops at 5 and the leftover byte fails
  // here.
  if (reader.m_chunk_pos < reader.m_chunk.size()) return Error(std::string(kExceededSize));
  // The digest is kept here when the consumer read until 0; one that stopped at the listed size
  // finds it still in the queue.
  if (reader.m_final_digest) return *reader.m_final_digest;
  LaneStreamMessage message = TRY(reader.wait_message());
  if (auto* digest = std::get_if<LaneDigest>(&message)) return std::move(digest->sha256_hex);
  return Error(std::string(kExceededSize));
}

}  // namespace moor
