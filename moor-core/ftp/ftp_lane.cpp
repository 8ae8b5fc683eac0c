/*
 * Downloads the files of an opened source over parallel lanes, and reads or checks single files
 * outside them. prepare_ftp_lanes gives the listing session to the first lane; the others connect
 * when they get their first file. download_file runs stream_file, which sends the metadata, then
 * the content while hashing it, and returns the digest once the file has passed its checks. The
 * lanes share one address list and one deadline, while single-file readers and checks open
 * sessions of their own.
 */
#include "moor-core/ftp/ftp_lane.h"

#include <array>

#include "moor-core/base/clock.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::ftp {
namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
}

// Tells whether the server has ended the connection. Reply 421 belongs here too: with it a server
// announces that it is closing the control connection.
bool closed_connection(const Error& error) {
  switch (error.kind()) {
    case ErrorKind::ConnectionReset:
    case ErrorKind::ConnectionAborted:
    case ErrorKind::NotConnected:
    case ErrorKind::BrokenPipe:
    case ErrorKind::UnexpectedEof: return true;
    default: return error.code_of(CodeLibrary::FtpReply) == 421;
  }
}

std::string relative_text(const snapshot::SourceFile& file) { return snapshot::archive_path_of(file); }

// The reader of open_ftp_file_reader: it owns the session its retrieval runs on.
class OwnedFtpFileReader final : public snapshot::SourceFileReader {
 public:
  OwnedFtpFileReader(FtpSessionPtr session, FtpFileReader reader)
      : m_session(std::move(session)), m_reader(std::move(reader)) {}

  Result<std::size_t> read(std::span<std::byte> buffer) override { return m_reader.read(buffer); }

  // A caller may stop at the listed size without having seen the end of the data. The one-byte
  // probe reads on until the reader reaches that end and runs its own checks; a byte arriving
  // instead is more than the caller expected.
  Result<void> finish() override {
    std::array<std::byte, 1> probe{};
    while (!m_reader.finished()) {
      if (TRY(m_reader.read(probe)) > 0) return Error(ErrorKind::Other, texts::kFtpFileGrewDuringBackup.str());
    }
    return ok();
  }

 private:
  FtpSessionPtr m_session;  // declared first: outlives the reader that points at it
  FtpFileReader m_reader;
};

}  // namespace

// Keeps its own copy of the settings, password and root, so the lane does not refer back to the
// connection. The listing session in that copy stays null; the lane's session is m_session.
FtpTransferLane::FtpTransferLane(const FtpConnection& connection, FtpSessionPtr session,
                                 std::shared_ptr<const AddressList> addresses, MonotonicInstant deadline)
    : m_source{connection.settings, connection.password.clone(), connection.canonical_root, nullptr,
               connection.limits},
      m_session(std::move(session)),
      m_addresses(std::move(addresses)),
      m_deadline(deadline) {}

Result<std::string> FtpTransferLane::stream_file(const BatchRecord& file, const std::string& remote,
                                                 std::uint64_t index, std::uint64_t count, LaneStreamWriter& writer) {
  TransferHandle transfer =
      start_transfer(texts::kDownloadingOverFtpFtps.str(), file.archive_path, file.size, index, count);
  FtpFileReader reader = TRY(start_ftp_retrieval(*m_session, remote, file.size));
  const std::optional<std::int64_t> modified = reader.modified_at_start();
  // Goes out before any content, so the time is the one from the start of the transfer, and finish
  // proves later that it still holds. A missing or negative time is replaced by the current one; 0
  // is kept.
  TRY(send_lane_chunk(writer, LaneMetadata{modified && *modified >= 0 ? *modified : unix_now()}));
  crypto::Sha256 hash;
  std::vector<std::byte> buffer(kLaneChunkMax);
  std::uint64_t done = 0;
  for (;;) {
    // read_transfer is used rather than read, which would turn a failure of finish into kind Other
    // and hide that it can be retried.
    const std::size_t got = TRY(reader.read_transfer(buffer));
    if (got == 0) break;
    const std::span<const std::byte> piece(buffer.data(), got);
    TRY(write_lane_stream(writer, piece));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
    done += got;
    report_transfer_progress(transfer, done);
  }
  // The content is already with the writer when these checks run, so a failure here means that
  // what was written must not be used; no digest is returned for it.
  TRY(reader.finish());
  complete_transfer(transfer);
  return hash.finish_hex();
}

Result<std::string> FtpTransferLane::download_file(const BatchRecord& file, std::uint64_t index, std::uint64_t count,
                                                   LaneStreamWriter& writer) {
  // Empty on the first file of a later lane, after a failed file and after close; the known
  // addresses save a new lookup.
  if (!m_session) m_session = TRY(connect_ftp_lane(m_source, m_addresses));
  const std::string remote = TRY(ftp_remote_path(m_source.canonical_root, file.remote_path.generic_string()));
  Result<std::string> digest = run_ftp_step(*m_session, m_deadline, texts::kFtpBackupExceededIts4HourTimeLimit,
                                            [&] { return stream_file(file, remote, index, count, writer); });
  // A failed file may leave the control connection mid-reply: never reuse it.
  if (!digest) m_session.reset();
  return digest;
}

Result<void> FtpTransferLane::close() {
  // Moved out first, so the lane is without a session whatever QUIT brings, and a second close
  // simply succeeds.
  FtpSessionPtr session = std::move(m_session);
  if (!session) return ok();
  Result<void> quit =
      run_ftp_step(*session, m_deadline, texts::kFtpBackupExceededIts4HourTimeLimit, [&]() -> Result<void> {
        TRY(session->control().command("QUIT", {221}));
        return ok();
      });
  // A server that has already hung up has done what QUIT asks for; other failures are reported.
  if (!quit && closed_connection(quit.error())) return ok();
  return quit;
}

Result<std::vector<std::unique_ptr<FtpTransferLane>>> prepare_ftp_lanes(FtpConnection& connection) {
  if (!connection.listing_session) return Error("Missing FTP listing connection");
  // Takes the session out of the connection, so a second call fails with the error above.
  FtpSessionPtr first = std::move(connection.listing_session);
  std::shared_ptr<const AddressList> addresses = first->addresses();
  // One fixed instant for all lanes: a lane that connects late gets only the time that is left,
  // not a new full limit.
  const MonotonicInstant deadline = monotonic_now() + kFtpBackupLimit;
  // A setting of 0 gives one lane, and values above kMaxTransferLanes are cut to it.
  const std::size_t count = std::clamp<std::uint64_t>(connection.settings.parallel_downloads, 1, kMaxTransferLanes);
  std::vector<std::unique_ptr<FtpTransferLane>> lanes;
  lanes.reserve(count);
  lanes.push_back(std::make_unique<FtpTransferLane>(connection, std::move(first), addresses, deadline));
  for (std::size_t i = 1; i < count; ++i) {
    // Without a session until download_file needs one, so a lane that gets no file opens no
    // connection.
    lanes.push_back(std::make_unique<FtpTransferLane>(connection, nullptr, addresses, deadline));
  }
  return lanes;
}

Result<std::unique_ptr<snapshot::SourceFileReader>> open_ftp_file_reader(const FtpConnection& connection,
                                                                         const snapshot::SourceFile& file) {
  FtpSessionPtr session = TRY(connect_ftp_lane(connection));
  const std::string remote = TRY(ftp_remote_path(connection.canonical_root, relative_text(file)));
  FtpFileReader reader =
      TRY(run_ftp_step(*session, monotonic_now() + kFtpBackupLimit, texts::kFtpBackupExceededIts4HourTimeLimit,
                       [&] { return start_ftp_retrieval(*session, remote, file.size); }));
  // Only the owning pointer moves, not the session itself, so the address held by the reader stays
  // valid.
  return std::make_unique<OwnedFtpFileReader>(std::move(session), std::move(reader));
}

Result<bool> ftp_file_unchanged(const FtpConnection& connection, const snapshot::SourceFile& file) {
  FtpSessionPtr session = TRY(connect_ftp_lane(connection));
  const std::string remote = TRY(ftp_remote_path(connection.canonical_root, relative_text(file)));
  return run_ftp_short_step(*session, [&]() -> Result<bool> {
    const std::uint64_t size = TRY(ftp_size(*session, remote));
    // Without a recorded time the size alone decides. Otherwise an MDTM answer is required, and
    // its failure is returned as an error, not as "changed".
    if (file.modified == 0) return size == file.size;
    const std::int64_t modified = TRY(ftp_mdtm(*session, remote));
    return modified >= 0 && modified == file.modified && size == file.size;
  });
}

}  // namespace moor::ftp
