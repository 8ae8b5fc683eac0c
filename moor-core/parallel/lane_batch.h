#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_stream.h"

namespace moor {

// One file of a batch, as the listing gave it.
struct BatchRecord {
  std::filesystem::path remote_path;  // relative to the remote source's root
  std::uint64_t size = 0;             // the listed size; download and entry use exactly this
  std::int64_t modified = 0;          // listed modification time, Unix seconds
  std::string archive_path;           // path inside the archive; used in events and messages
};

// The files of one batch in archive order, with the position of the first
// one in the whole snapshot's list (from 1) and that list's size (0 while it
// is still being walked). File i reports index first_index + i, count total.
struct LaneBatchFiles {
  std::span<const BatchRecord> records;
  std::uint64_t first_index = 1;
  std::uint64_t total = 0;
};

// At most this many lanes (and so workers) per batch.
inline constexpr std::size_t kMaxTransferLanes = 16;

// Streams file i into `writer` on worker thread i: the Metadata, the content
// and, on success, the Digest. Called concurrently for different i, each on
// its own thread under the batch token, with relaying sinks installed and the
// batch thread's interface language; must use only lane i.
using LaneDownload = std::function<Result<void>(std::size_t i, LaneStreamWriter& writer)>;
// Appends file i to the archive from `reader`, on the batch's thread, in
// file order (the snapshot archive's append_lane_file).
using LaneAppend = std::function<Result<void>(std::size_t i, LaneStreamReader& reader)>;

// Runs one batch: `file_count` files over `lane_count` lanes, one scoped
// worker thread per file under a child of the calling thread's current
// token, the files appended strictly in order on the calling thread while
// later files download. Returns only after every worker has ended. The
// result, in this order of precedence: Cancelled when the calling thread's
// token is cancelled; else the first worker error that occurred while the
// batch was active; else the batch thread's own error (or success).
// Fails at once, starting nothing, with "Each concurrent file requires its
// own transfer lane" when there are fewer lanes than files. Exceptions of the
// download or append functions become errors; no thread is ever left behind.
Result<void> run_lane_batch(std::size_t lane_count, std::size_t file_count, const LaneDownload& download,
                            const LaneAppend& append);

// The archive consumer of a batch: appends one streamed file and returns its
// record (the snapshot archive's FileRecord).
template <class Consumer>
using LaneConsumerRecord =
    typename std::invoke_result_t<Consumer&, const BatchRecord&, LaneStreamReader&>::value_type;

// run_lane_batch with the consumer's records collected in file order.
template <class Consumer>
Result<std::vector<LaneConsumerRecord<Consumer>>> run_lane_batch(std::size_t lane_count, const LaneBatchFiles& files,
                                                                 const LaneDownload& download, Consumer&& consume) {
  std::vector<LaneConsumerRecord<Consumer>> out;
  out.reserve(files.records.size());
  const LaneAppend append = [&](std::size_t i, LaneStreamReader& reader) -> Result<void> {
    out.push_back(TRY(consume(files.records[i], reader)));
    return ok();
  };
  TRY(run_lane_batch(lane_count, files.records.size(), download, append));
  return out;
}

// The one-lane path: copies the files one after the other on the calling
// thread with `copy_one(file, index, count)` (a single SFTP file over the
// job's own session, or files that do not come from the remote site), each
// with index first_index + i and count total. Stops at the first error;
// fails with Cancelled before a file when the thread's token is cancelled.
template <class File, class CopyOne>
auto copy_files_sequentially(std::span<const File> files, std::uint64_t first_index, std::uint64_t total,
                             CopyOne&& copy_one)
    -> Result<
        std::vector<typename std::invoke_result_t<CopyOne&, const File&, std::uint64_t, std::uint64_t>::value_type>> {
  std::vector<typename std::invoke_result_t<CopyOne&, const File&, std::uint64_t, std::uint64_t>::value_type> out;
  out.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    TRY(check_cancelled());
    out.push_back(TRY(copy_one(files[i], first_index + i, total)));
  }
  return out;
}

// The same over the records of a batch.
template <class CopyOne>
auto copy_files_sequentially(const LaneBatchFiles& files, CopyOne&& copy_one) {
  return copy_files_sequentially(files.records, files.first_index, files.total, std::forward<CopyOne>(copy_one));
}

}  // namespace moor
