#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_batch.h"

namespace moor {

// One transfer lane of a remote source: a connection of its own (opened on
// first use or lent by the source), kept between batches. A batch lends
// lane i to worker i alone; the source owns the lane and outlives the batch.
// Implemented by the remote sources (FTP/FTPS control connections, SFTP
// sessions).
class TransferLane {
 public:
  virtual ~TransferLane() = default;
  // Streams one listed file into `writer` on the calling worker thread: the
  // Metadata first (send_lane_chunk), then the content (write_lane_stream),
  // with the file's transfer events (index, count, total = listed size).
  // Returns the lower-case hexadecimal SHA-256 of the content sent, or the
  // download's error (a failed send included). Does not send the Digest.
  virtual Result<std::string> download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                            LaneStreamWriter& writer) = 0;
};

// Worker i of a batch: lane i downloads file i, then the Digest goes out.
Result<void> run_transfer_lane_worker(TransferLane& lane, const LaneBatchFiles& files, std::size_t i,
                                      LaneStreamWriter& writer);

// A batch over transfer lanes. `consume(record, reader)` appends one file on
// the calling thread and returns its record; see run_lane_batch for the rest.
template <class Consumer>
auto run_transfer_lane_batch(std::span<TransferLane* const> lanes, const LaneBatchFiles& files, Consumer&& consume) {
  return run_lane_batch(
      lanes.size(), files,
      [&](std::size_t i, LaneStreamWriter& writer) { return run_transfer_lane_worker(*lanes[i], files, i, writer); },
      std::forward<Consumer>(consume));
}

// Reads up to buffer.size() bytes of a lane's remote file; 0 at its end.
using LaneRead = std::function<Result<std::size_t>(std::span<std::byte>)>;

// Writes the content of `file` into the stream from `read`, in reads of at
// most `piece` bytes and never more than the listed size in all; a file
// that ends early stops the copy (the lane's end check reports it).
// Failure: "Could not copy {archive path}" around the read's or the
// stream's error. Worker thread.
Result<void> write_listed_content(const LaneRead& read, const BatchRecord& file, std::size_t piece,
                                  LaneStreamWriter& writer);

}  // namespace moor
