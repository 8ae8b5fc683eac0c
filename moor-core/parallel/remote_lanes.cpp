/*
 * Feeds one listed file from an FTP or SFTP lane into the batch's stream. The FTP worker leaves
 * metadata and content to the lane and adds only the digest, while the SFTP worker runs session,
 * open, copy and finish itself. The first error ends either worker before a digest goes out.
 */
#include "moor-core/parallel/remote_lanes.h"

#include <algorithm>
#include <array>

#include "moor-core/base/text_pair.h"
#include "moor-core/texts/remote_texts.h"

namespace moor {
namespace {

constexpr std::size_t kSftpReadSize = 8 * 1024;

Result<void> copy_limited(SftpFileReader& reader, std::uint64_t size, LaneStreamWriter& writer) {
  std::array<std::byte, kSftpReadSize> buffer{};
  std::uint64_t remaining = size;
  while (remaining > 0) {
    // Capping by what remains keeps a file that grew after the listing at its listed size: with
    // full reads, 20,000 bytes are asked for as 8192, 8192 and 3616.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    const std::size_t got = TRY(reader.read(std::span(buffer).first(want)));
    if (got == 0) break;  // a short file; finish_sftp_download reports it
    TRY(write_lane_stream(writer, std::span(buffer).first(got)));
    remaining -= got;
  }
  return ok();
}

}  // namespace

Result<void> run_ftp_lane_worker(FtpLane& lane, const LaneBatchFiles& files, std::size_t i,
                                 LaneStreamWriter& writer) {
  const BatchRecord& file = files.records[i];
  std::string digest = TRY(lane.download_ftp_file(file, files.first_index + i, files.total, writer));
  return send_lane_chunk(writer, LaneDigest{std::move(digest)});
}

Result<void> run_sftp_lane_worker(SftpLane& lane, const LaneBatchFiles& files, std::size_t i,
                                  LaneStreamWriter& writer) {
  const BatchRecord& file = files.records[i];
  TRY(lane.ensure_sftp_worker_source());
  std::unique_ptr<SftpFileReader> reader =
      TRY(lane.open_sftp_file_reader(file, files.first_index + i, files.total));
  TRY(send_lane_chunk(writer, LaneMetadata{file.modified}));
  if (Result<void> copied = copy_limited(*reader, file.size, writer); !copied) {
    return copied.error().context(format_text(texts::kCouldNotCopy, {{"name", file.archive_path}}));
  }
  // A copy that stopped early also gets here as a success, so this check has to stay ahead of the
  // digest.
  std::string digest = TRY(lane.finish_sftp_download(file, *reader));
  return send_lane_chunk(writer, LaneDigest{std::move(digest)});
}

}  // namespace moor
