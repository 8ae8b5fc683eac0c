/*
 * Feeds an opened FTP connection to the archive assembly: it lists the tree, hands out lanes and
 * closes them as the final check. The source owns the lanes and passes on only raw pointers, so
 * these last until the next prepare_download_lanes call.
 */
#include "moor-core/ftp/ftp_snapshot_source.h"

#include "moor-core/ftp/ftp_listing.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {

Result<snapshot::SourceListing> FtpSnapshotSource::list_source_files(
    const std::function<void(std::uint64_t)>& found) {
  snapshot::SourceListing listing = TRY(list_ftp_source(m_connection));
  // The count is reported before the common end checks, so a listing that then fails has already
  // been announced.
  if (found) found(listing.files.size());
  TRY(snapshot::finish_source_listing(listing));
  return listing;
}

Result<std::unique_ptr<snapshot::SourceFileReader>> FtpSnapshotSource::open_source_file(
    const snapshot::SourceFile& file) {
  return open_ftp_file_reader(m_connection, file);
}

std::string FtpSnapshotSource::copy_phase() const { return texts::kDownloadingOverFtpFtps.str(); }

Result<snapshot::TransferLanes> FtpSnapshotSource::prepare_download_lanes() {
  m_lanes.clear();
  if (!m_connection.listing_session) {
    // An earlier attempt's lanes took the listing session: start from a fresh one.
    m_connection.listing_session = TRY(connect_ftp_lane(m_connection));
  }
  m_lanes = TRY(prepare_ftp_lanes(m_connection));
  snapshot::TransferLanes lanes;
  for (const auto& lane : m_lanes) lanes.lanes.push_back(lane.get());
  return lanes;
}

Result<void> FtpSnapshotSource::check_time_limit() {
  // TRY stops at the first lane that fails to close; the later ones stay in m_lanes.
  for (const auto& lane : m_lanes) TRY(lane->close());
  return ok();
}

}  // namespace moor::ftp
