/*
 * Drives one file through a lane that streams its own content, and offers such lanes a bounded
 * copy loop. A lane's download_file may call write_listed_content between its metadata and its end
 * check. The worker sends the digest only once the download has succeeded.
 */
#include "moor-core/parallel/transfer_lane.h"

#include <algorithm>
#include <vector>

#include "moor-core/base/text_pair.h"
#include "moor-core/texts/remote_texts.h"

namespace moor {
namespace {

Result<void> copy_limited(const LaneRead& read, std::uint64_t size, std::size_t piece, LaneStreamWriter& writer) {
  // At least one byte: with an empty buffer the first read could only return 0, which the loop
  // takes for the end of the file.
  std::vector<std::byte> buffer(std::max<std::size_t>(piece, 1));
  std::uint64_t remaining = size;
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    const std::size_t got = TRY(read(std::span(buffer).first(want)));
    if (got == 0) break;  // a short file; the lane's end check reports it
    TRY(write_lane_stream(writer, std::span(buffer).first(got)));
    remaining -= got;
  }
  return ok();
}

}  // namespace

Result<void> run_transfer_lane_worker(TransferLane& lane, const LaneBatchFiles& files, std::size_t i,
                                      LaneStreamWriter& writer) {
  std::string digest = TRY(lane.download_file(files.records[i], files.first_index + i, files.total, writer));
  return send_lane_chunk(writer, LaneDigest{std::move(digest)});
}

Result<void> write_listed_content(const LaneRead& read, const BatchRecord& file, std::size_t piece,
                                  LaneStreamWriter& writer) {
  if (Result<void> copied = copy_limited(read, file.size, piece, writer); !copied) {
    return copied.error().context(format_text(texts::kCouldNotCopy, {{"name", file.archive_path}}));
  }
  return ok();
}

}  // namespace moor
