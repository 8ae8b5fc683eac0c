#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/parallel/lane_batch.h"

namespace moor {

// One FTP or FTPS control connection of the remote file source. The source
// keeps 1 to 16 of them between batches; a batch lends lane i to worker i
// alone. Implemented by the FTP source.
class FtpLane {
 public:
  virtual ~FtpLane() = default;
  // Connects the lane when needed and downloads one file into `writer`: the
  // Metadata first (send_lane_chunk), then the content in reads of 64 KiB
  // (write_lane_stream), with the file's transfer events ("Downloading over
  // FTP/FTPS", total = listed size). Returns the lower-case hexadecimal
  // SHA-256 of the content, or the download's error (a failed send
  // included). Does not send the Digest.
  virtual Result<std::string> download_ftp_file(const BatchRecord& file, std::uint64_t index,
                                                std::uint64_t count, LaneStreamWriter& writer) = 0;
};

// An open remote file of an SFTP lane; owns the file's transfer handle and a
// running SHA-256 of what was read.
class SftpFileReader {
 public:
  virtual ~SftpFileReader() = default;
  // Up to buffer.size() bytes; 0 at the end of the file.
  virtual Result<std::size_t> read(std::span<std::byte> buffer) = 0;
};

// One SFTP session of the remote file source. Implemented by the SFTP source.
class SftpLane {
 public:
  virtual ~SftpLane() = default;
  // Opens the lane's own session on first use (registered with the calling
  // thread's token, in a worker the batch token); fails with "The SFTP root
  // changed after reconnecting" when the saved settings no longer match.
  virtual Result<void> ensure_sftp_worker_source() = 0;
  // Opens the remote file and starts its transfer ("Could not open {name}"
  // on failure, the transfer then ends as "failed").
  virtual Result<std::unique_ptr<SftpFileReader>> open_sftp_file_reader(const BatchRecord& file,
                                                                        std::uint64_t index,
                                                                        std::uint64_t count) = 0;
  // Checks that the whole listed size was read and the remote file did not
  // change, completes the transfer and returns the digest of the bytes read.
  virtual Result<std::string> finish_sftp_download(const BatchRecord& file, SftpFileReader& reader) = 0;
};

// The FTP part of worker i: download_ftp_file, then the Digest.
Result<void> run_ftp_lane_worker(FtpLane& lane, const LaneBatchFiles& files, std::size_t i,
                                 LaneStreamWriter& writer);
// The SFTP part of worker i: the lane's session, the Metadata from the
// listing, the content in reads of at most 8 KiB and at most the listed size
// (a failure there is "Could not copy {path}" around its cause), then
// finish_sftp_download and the Digest.
Result<void> run_sftp_lane_worker(SftpLane& lane, const LaneBatchFiles& files, std::size_t i,
                                  LaneStreamWriter& writer);

// A batch over FTP lanes (used for every FTP or FTPS batch, a single file
// included). `consume(record, reader)` appends one file on the calling thread
// and returns its FileRecord; see run_lane_batch for the rest.
template <class Consumer>
auto run_ftp_lane_batch(std::span<FtpLane* const> lanes, const LaneBatchFiles& files, Consumer&& consume) {
  return run_lane_batch(
      lanes.size(), files,
      [&](std::size_t i, LaneStreamWriter& writer) { return run_ftp_lane_worker(*lanes[i], files, i, writer); },
      std::forward<Consumer>(consume));
}

// A batch over SFTP lanes (used for more than one file of an SFTP site; a
// single file goes through copy_files_sequentially on the job's session).
template <class Consumer>
auto run_sftp_lane_batch(std::span<SftpLane* const> lanes, const LaneBatchFiles& files, Consumer&& consume) {
  return run_lane_batch(
      lanes.size(), files,
      [&](std::size_t i, LaneStreamWriter& writer) { return run_sftp_lane_worker(*lanes[i], files, i, writer); },
      std::forward<Consumer>(consume));
}

}  // namespace moor
