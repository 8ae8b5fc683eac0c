/*
 * Turns a confirmed SFTP server into a source for the snapshot step. open_sftp_source checks the
 * settings before any traffic, then opens the connection cell that SftpSource keeps. From there
 * the files are either listed first and read one by one through open_source_file, or passed to a
 * stager by walk_into while the tree is being walked. The walks and the sequential readers use the
 * source's own connection; the lanes are built from it and stay owned by the source.
 */
#include "moor-core/sftp/sftp_source.h"

#include <sys/stat.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/sftp/sftp_file_reader.h"
#include "moor-core/sftp/sftp_lane.h"
#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/sftp/sftp_walk_copy.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::sftp {
namespace {

Error file_count_exceeded() { return Error("File count limit exceeded"); }

// The sequential copy's reader: the resumable reader, checked at the end.
class SequentialReader final : public snapshot::SourceFileReader {
 public:
  SequentialReader(SftpCell cell, RemoteFileReader reader) : m_cell(std::move(cell)), m_reader(std::move(reader)) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_reader.read(buffer); }
  Result<void> finish() override {
    // finish_sftp_download also yields a digest; only its error matters here, so the value is
    // dropped.
    TRY(finish_sftp_download(m_cell, snapshot::archive_path_of(m_reader.file()), m_reader));
    return ok();
  }

 private:
  SftpCell m_cell;
  RemoteFileReader m_reader;
};

bool key_file_missing(const SourceConfig& config) {
  // stat follows links, so a link to a regular file counts as present, while a folder or a
  // dangling link counts as missing.
  struct stat info {};
  return config.auth.method == SshAuthMethod::Key &&
         (::stat(config.auth.private_key.c_str(), &info) != 0 || !S_ISREG(info.st_mode));
}

}  // namespace

SftpSource::SftpSource(SftpCell connection) : m_connection(std::move(connection)) {}
SftpSource::~SftpSource() = default;

std::string SftpSource::copy_phase() const { return texts::kDownloadingOverSftp.str(); }

Result<snapshot::SourceListing> SftpSource::list_source_files(const std::function<void(std::uint64_t)>& found) {
  snapshot::SourceListing listing;
  snapshot::ListingLimits limits = snapshot::new_listing_limits();
  std::uint64_t entries = 0;
  const WalkVisitor visitor = [&](const WalkEntry& step) -> Result<void> {
    if (std::holds_alternative<WalkFolderDone>(step)) return ok();
    // Files and excluded entries share this count, finished folders do not. The check runs before
    // the entry is stored, so exactly kMaxArchiveFiles entries pass and the next one ends the
    // walk.
    if (++entries > snapshot::kMaxArchiveFiles) return file_count_exceeded();
    if (const auto* file = std::get_if<WalkFile>(&step)) {
      listing.files.push_back(file->file);
      if (found) found(listing.files.size());
    } else {
      listing.excluded.push_back(std::get<WalkExcluded>(step).archive_path);
    }
    return ok();
  };
  TRY(walk_sftp_tree(*m_connection, {}, 0, limits, visitor));
  TRY(snapshot::finish_source_listing(listing));
  return listing;
}

Result<std::unique_ptr<snapshot::SourceFileReader>> SftpSource::open_source_file(const snapshot::SourceFile& file) {
  auto reader = RemoteFileReader::open(m_connection, file, texts::kOpeningSftpFile.text());
  if (!reader) return sftp_open_error(reader.error(), snapshot::archive_path_of(file));
  return std::unique_ptr<snapshot::SourceFileReader>(
      std::make_unique<SequentialReader>(m_connection, std::move(*reader)));
}

Result<snapshot::TransferLanes> SftpSource::prepare_download_lanes() {
  // The returned lanes are raw pointers into m_lanes, so this call invalidates those of an earlier
  // one; they also must not outlive the source.
  m_lanes.clear();
  snapshot::TransferLanes lanes;
  lanes.min_batch = 2;
  const SourceConfig& config = m_connection->config;
  if (key_file_missing(config) || config.parallel_downloads <= 1) return lanes;
  for (std::uint64_t i = 0; i < config.parallel_downloads && i < kMaxTransferLanes; ++i) {
    m_lanes.push_back(std::make_unique<SftpLaneSession>(*m_connection));
    lanes.lanes.push_back(m_lanes.back().get());
  }
  return lanes;
}

std::string SftpSource::consistency_note() const {
  return site_consistency_note(snapshot::SnapshotSource::consistency_note());
}

std::string SftpSource::site_consistency_note(std::string bundle_note) const {
  return bundle_note + std::string(texts::kIfSftpFileGrowsDuringBackupDorbiSaves.text());
}

Result<void> SftpSource::walk_into(snapshot::WalkCopyStager& stager, std::string_view part) {
  return walk_sftp_into(*m_connection, stager, part);
}

Result<std::unique_ptr<SftpSource>> open_sftp_source(const SourceConfig& config, const SecretBuffer* secret,
                                                     RetryPolicy retry) {
  // The check takes a signed number. Capping at 1000 first keeps a huge unsigned value from
  // turning negative in the cast, and 1000 is still far enough above the limit of 16 to be
  // refused.
  TRY(snapshot::validate_parallel_downloads(
      static_cast<std::int64_t>(std::min<std::uint64_t>(config.parallel_downloads, 1000))));
  TRY(snapshot::validate_remote_folder(config.root));
  if (config.host_key.empty()) return Error("Confirm the server fingerprint first");
  SftpCell cell = TRY(open_sftp_connection(texts::kConnectingOverSftp.text(), config, secret, std::move(retry)));
  return std::make_unique<SftpSource>(std::move(cell));
}

}  // namespace moor::sftp
