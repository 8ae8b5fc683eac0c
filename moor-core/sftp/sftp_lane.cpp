/*
 * Copies listed remote files to a lane writer over a connection of the lane's own. A download
 * first makes sure of the session, then opens the remote file, sends metadata, streams the content
 * and takes the digest from the closing check. The connection cell is shared with the file reader,
 * so a reconnect made while reading one file also serves the files after it.
 */
#include "moor-core/sftp/sftp_lane.h"

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/sftp/sftp_file_reader.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::sftp {
namespace {

constexpr std::size_t kSftpReadSize = 8 * 1024;

snapshot::SourceFile source_file_of(const BatchRecord& record) {
  snapshot::SourceFile file;
  for (const auto& part : record.remote_path) file.relative_path.push_back(part.string());
  file.size = record.size;
  file.modified = record.modified;
  return file;
}

}  // namespace

Error sftp_open_error(const Error& error, std::string_view archive_path) {
  if (is_cancelled_error(error)) return error;
  // Passing the original kind along keeps the wrapped error classified as it was before the name
  // was added.
  return error.context(format_text(texts::kCouldNotOpen, {{"name", std::string(archive_path)}}), error.kind());
}

SftpLaneSession::SftpLaneSession(const SftpConnection& job)
    : m_config(job.config),
      m_secret(job.secret ? std::optional<SecretBuffer>(job.secret->clone()) : std::nullopt),
      m_retry(job.retry),
      m_job_root(job.root) {}

Result<void> SftpLaneSession::ensure_session() {
  if (!m_connection) {
    SftpCell cell = TRY(
        open_sftp_connection(texts::kConnectingOverSftp.text(), m_config, m_secret ? &*m_secret : nullptr, m_retry));
    // The cell is stored only after this check, so a connection with another root is dropped and
    // the next file opens a new one.
    if (!same_remote_root(cell->root, m_job_root)) return Error(texts::kSftpRootChangedAfterReconnecting);
    m_connection = std::move(cell);
  }
  // Runs for a session kept from an earlier file too, not just for a new one.
  return m_connection->session.reattach_cancel();
}

Result<std::string> SftpLaneSession::download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                                   LaneStreamWriter& writer) {
  TRY(ensure_session());
  TransferHandle transfer =
      start_transfer(texts::kDownloadingOverSftp.str(), file.archive_path, file.size, index, count);
  auto opened = RemoteFileReader::open(m_connection, source_file_of(file), texts::kOpeningSftpFile.text());
  if (!opened) return sftp_open_error(opened.error(), file.archive_path);
  RemoteFileReader& reader = *opened;
  // Sent only once the file is open, so a failed open leaves nothing in the writer.
  TRY(send_lane_chunk(writer, LaneMetadata{file.modified}));
  const LaneRead read = [&](std::span<std::byte> buffer) -> Result<std::size_t> {
    const std::size_t got = TRY(reader.read(buffer));
    report_transfer_progress(transfer, reader.bytes_read());
    return got;
  };
  TRY(write_listed_content(read, file, kSftpReadSize, writer));
  std::string digest = TRY(finish_sftp_download(m_connection, file.archive_path, reader));
  complete_transfer(transfer);
  return digest;
}

}  // namespace moor::sftp
