#include "moor-core/sftp/sftp_source.h"

#include <sys/stat.h>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/sftp/sftp_file_reader.h"
#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/sftp/sftp_walk_copy.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::sftp {
namespace {

Error file_count_exceeded() { return Error("File count limit exceeded"); }
Error no_regular_files() { return Error("No regular files found; empty snapshots are not published"); }

Error open_error(const Error& error, std::string_view path) {
  if (is_cancelled_error(error)) return error;
  return error.context(format_text(texts::kCouldNotOpen, {{"name", std::string(path)}}), error.kind());
}

// The sequential copy's reader: the resumable reader, checked at the end.
class SequentialReader final : public snapshot::SourceFileReader {
 public:
  SequentialReader(SftpCell cell, RemoteFileReader reader) : m_cell(std::move(cell)), m_reader(std::move(reader)) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_reader.read(buffer); }
  Result<void> finish() override {
    TRY(finish_sftp_download(m_cell, snapshot::archive_path_of(m_reader.file()), m_reader));
    return ok();
  }

 private:
  SftpCell m_cell;
  RemoteFileReader m_reader;
};

// A lane's reader: the resumable reader and the file's transfer.
class LaneReader final : public SftpFileReader {
 public:
  LaneReader(RemoteFileReader reader, TransferHandle transfer)
      : m_reader(std::move(reader)), m_transfer(std::move(transfer)) {}
  Result<std::size_t> read(std::span<std::byte> buffer) override {
    const std::size_t got = TRY(m_reader.read(buffer));
    report_transfer_progress(m_transfer, m_reader.bytes_read());
    return got;
  }
  RemoteFileReader& reader() { return m_reader; }
  TransferHandle& transfer() { return m_transfer; }

 private:
  RemoteFileReader m_reader;
  TransferHandle m_transfer;
};

snapshot::SourceFile source_file_of(const BatchRecord& record) {
  snapshot::SourceFile file;
  for (const auto& part : record.remote_path) file.relative_path.push_back(part.string());
  file.size = record.size;
  file.modified = record.modified;
  return file;
}

bool key_file_missing(const SourceConfig& config) {
  struct stat info{};
  return config.auth.method == SshAuthMethod::Key && (::stat(config.auth.private_key.c_str(), &info) != 0 || !S_ISREG(info.st_mode));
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
  if (listing.files.empty()) return no_regular_files();
  TRY(snapshot::finish_source_listing(listing));
  return listing;
}

Result<std::unique_ptr<snapshot::SourceFileReader>> SftpSource::open_source_file(const snapshot::SourceFile& file) {
  auto reader = RemoteFileReader::open(m_connection, file, texts::kOpeningSftpFile.text());
  if (!reader) return open_error(reader.error(), snapshot::archive_path_of(file));
  return std::unique_ptr<snapshot::SourceFileReader>(std::make_unique<SequentialReader>(m_connection, std::move(*reader)));
}

Result<snapshot::DownloadLanes> SftpSource::prepare_download_lanes() {
  m_lanes.clear();
  snapshot::DownloadLanes lanes;
  const SourceConfig& config = m_connection->config;
  if (key_file_missing(config) || config.parallel_downloads <= 1) return lanes;
  for (std::uint64_t i = 0; i < config.parallel_downloads && i < kMaxTransferLanes; ++i) {
    m_lanes.push_back(std::make_unique<SftpLaneSession>(*m_connection));
    lanes.sftp.push_back(m_lanes.back().get());
  }
  return lanes;
}

Result<void> SftpSource::walk_and_copy_sftp_snapshot(snapshot::SnapshotWalk& walk) {
  WalkCopyStager stager(walk, *this);
  TRY(walk_sftp_into(*m_connection, stager, {}));
  return stager.finish();
}

Result<std::unique_ptr<SftpSource>> open_sftp_source(const SourceConfig& config, const SecretBuffer* secret,
                                                     RetryPolicy retry) {
  TRY(snapshot::validate_parallel_downloads(static_cast<std::int64_t>(std::min<std::uint64_t>(config.parallel_downloads, 1000))));
  TRY(snapshot::validate_remote_folder(config.root));
  if (config.host_key.empty()) return Error("Confirm the server fingerprint first");
  SftpCell cell = TRY(open_sftp_connection(texts::kConnectingOverSftp.text(), config, secret, std::move(retry)));
  return std::make_unique<SftpSource>(std::move(cell));
}

SftpLaneSession::SftpLaneSession(const SftpConnection& job)
    : m_config(job.config),
      m_secret(job.secret ? std::optional<SecretBuffer>(job.secret->clone()) : std::nullopt),
      m_retry(job.retry),
      m_job_root(job.root) {}

Result<void> SftpLaneSession::ensure_sftp_worker_source() {
  if (!m_connection) {
    SftpCell cell = TRY(open_sftp_connection(texts::kConnectingOverSftp.text(), m_config,
                                             m_secret ? &*m_secret : nullptr, m_retry));
    if (!same_remote_root(cell->root, m_job_root)) return Error(texts::kSftpRootChangedAfterReconnecting);
    m_connection = std::move(cell);
  }
  return m_connection->session.reattach_cancel();
}

Result<std::unique_ptr<SftpFileReader>> SftpLaneSession::open_sftp_file_reader(const BatchRecord& file,
                                                                               std::uint64_t index,
                                                                               std::uint64_t count) {
  TransferHandle transfer = start_transfer(texts::kDownloadingOverSftp.str(), file.archive_path, file.size, index, count);
  auto reader = RemoteFileReader::open(m_connection, source_file_of(file), texts::kOpeningSftpFile.text());
  if (!reader) return open_error(reader.error(), file.archive_path);
  return std::unique_ptr<SftpFileReader>(std::make_unique<LaneReader>(std::move(*reader), std::move(transfer)));
}

Result<std::string> SftpLaneSession::finish_sftp_download(const BatchRecord& file, SftpFileReader& reader) {
  auto& lane_reader = dynamic_cast<LaneReader&>(reader);
  std::string digest = TRY(sftp::finish_sftp_download(m_connection, file.archive_path, lane_reader.reader()));
  complete_transfer(lane_reader.transfer());
  return digest;
}

}  // namespace moor::sftp
