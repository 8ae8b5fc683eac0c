#pragma once
// Test-only fakes of the lane tests: a scripted lane download and a consumer
// that appends like the archive does (metadata, exactly the listed size, then
// the digest). Fakes stand in for FTP/SFTP servers here because the tests
// script exact stream faults and interleavings that no real server produces.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/parallel/lane_batch.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::lanes_test {

inline constexpr TextPair kFakePhase{"Загрузка (тест)", "Downloading (test)"};

// What the consumer made of one file: the archive's record plus the bytes.
struct Appended {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  std::int64_t modified = 0;
  std::string content{};
};

inline Result<Appended> append_like_archive(const BatchRecord& record, LaneStreamReader& reader) {
  Appended out{record.archive_path, record.size, {}, 0, {}};
  out.modified = TRY(read_lane_metadata(reader));
  std::array<std::byte, 5000> buffer{};
  while (out.content.size() < record.size) {
    const std::size_t want = std::min<std::size_t>(buffer.size(), record.size - out.content.size());
    const std::size_t n = TRY(read_lane_stream(reader, std::span(buffer).first(want)));
    if (n == 0) return Error("the archive entry is shorter than its listed size");
    out.content.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  out.sha256 = TRY(finish_lane_stream(reader));
  return out;
}

inline std::string make_content(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 23));
  return s;
}

inline std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s)); }

// How one scripted worker behaves.
struct Script {
  std::string content{};
  std::int64_t modified = 1'700'000'000;
  std::chrono::milliseconds delay{0};  // before anything is sent (cancellable)
  bool chunk_before_metadata = false;
  bool second_metadata = false;
  std::size_t extra_bytes = 0;
  bool send_digest = true;
  bool wait_for_cancel = false;    // after the metadata, until the batch is cancelled
  std::optional<Error> fail{};     // after the metadata
  std::function<void()> before{};  // first thing on the worker thread
  unsigned retries = 0;            // retry notices to send (attempts 2..)
};

inline std::string fake_digest(const std::string& content) { return "digest-" + std::to_string(content.size()); }

// Runs one script on the worker thread: events, notices and the stream.
inline Result<void> run_script(const Script& s, const BatchRecord& record, std::uint64_t index, std::uint64_t count,
                               LaneStreamWriter& writer) {
  if (s.before) s.before();
  TransferHandle transfer = start_transfer(kFakePhase.str(), record.archive_path, record.size, index, count);
  for (unsigned a = 2; a < 2 + s.retries; ++a) notify_retry("Connecting (test)", a);
  TRY(sleep_cancellable(s.delay));
  if (s.chunk_before_metadata) TRY(write_lane_stream(writer, bytes_of("early")));
  TRY(send_lane_chunk(writer, LaneMetadata{s.modified}));
  while (s.wait_for_cancel) TRY(sleep_cancellable(std::chrono::milliseconds(2)));
  if (s.fail) return *s.fail;
  std::string_view content = s.content;
  if (s.second_metadata) {
    TRY(write_lane_stream(writer, bytes_of(content.substr(0, content.size() / 2))));
    TRY(send_lane_chunk(writer, LaneMetadata{s.modified}));
    content = content.substr(content.size() / 2);
  }
  TRY(write_lane_stream(writer, bytes_of(content)));
  if (s.extra_bytes > 0) TRY(write_lane_stream(writer, bytes_of(std::string(s.extra_bytes, '+'))));
  report_transfer_progress(transfer, s.content.size());
  complete_transfer(transfer);
  if (s.send_digest) TRY(send_lane_chunk(writer, LaneDigest{fake_digest(s.content)}));
  return ok();
}

}  // namespace moor::lanes_test
