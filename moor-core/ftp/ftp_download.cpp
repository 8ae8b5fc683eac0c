/*
 * Fetches one remote file and decides whether the bytes received match the listed one.
 * start_ftp_retrieval notes the time, checks the size and opens the data connection; read_transfer
 * counts bytes against that size; finish takes the server's confirmation and asks for size and
 * time again. A caller either uses read, which runs finish itself, or read_transfer followed by
 * finish.
 */
#include "moor-core/ftp/ftp_download.h"

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {

Result<std::string> ftp_remote_path(std::string_view canonical_root, std::string_view relative) {
  const std::string path = TRY(snapshot::checked_entry_path(relative));
  if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Error(texts::kInvalidFtpFileName);
  }
  // "/srv/" with "a/b.txt" gives "/srv/a/b.txt"; the root "/" shrinks to empty and gives
  // "/a/b.txt", not "//a/b.txt".
  std::string root(canonical_root);
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root + "/" + path;
}

FtpFileReader::FtpFileReader(FtpSession& session, FtpStream data, FtpDataGuard guard, std::string remote_path,
                             std::uint64_t expected_size, std::optional<std::int64_t> modified_at_start)
    : m_session(&session),
      m_data(std::move(data)),
      m_guard(std::move(guard)),
      m_path(std::move(remote_path)),
      m_expected(expected_size),
      m_modified(modified_at_start) {}

Result<std::size_t> FtpFileReader::read_transfer(std::span<std::byte> buffer) {
  if (current_token_is_cancelled()) return cancelled_io_error();
  const std::size_t got = TRY(m_data.read(buffer));
  m_read += got;
  if (m_read > m_expected) return Error(ErrorKind::Other, texts::kFtpFileGrewDuringBackup.str());
  return got;
}

Result<void> FtpFileReader::finish() {
  // Set before the steps that can fail, so a later read returns 0 instead of waiting for a second
  // transfer reply.
  m_finished = true;
  { FtpDataGuard ended = std::move(m_guard); }
  if (Result<void> confirmed = finish_data_transfer(*m_session, m_data, "RETR"); !confirmed) {
    Error error = confirmed.error().context(texts::kFtpServerDidNotConfirmTransfer);
    if (confirmed.error().kind() == ErrorKind::Transport) return transport_error(std::move(error));
    return error;
  }
  // Too few bytes count as a broken transfer, which is worth a retry; a wrong size or time below
  // means the file itself changed.
  if (m_read < m_expected) {
    return transport_error(Error(ErrorKind::UnexpectedEof, texts::kIncompleteFtpTransfer.str()));
  }
  if (m_read > m_expected) {
    return Error::format(ErrorKind::Message, texts::kFtpFileChangedOrDidNotDownloadCompletely, {shown_name(m_path)});
  }
  // Catches a file whose length changed on the server although exactly the expected bytes arrived.
  const std::uint64_t size = TRY(ftp_size(*m_session, m_path));
  if (size != m_expected) {
    return Error::format(ErrorKind::Message, texts::kFtpFileChangedOrDidNotDownloadCompletely, {shown_name(m_path)});
  }
  if (m_modified) {
    const std::int64_t modified = TRY(ftp_mdtm(*m_session, m_path));
    if (modified != *m_modified) return Error(texts::kFtpFileChangedDuringBackup);
  }
  return ok();
}

Result<std::size_t> FtpFileReader::read(std::span<std::byte> buffer) {
  // An empty buffer must stop here: its read of 0 bytes would look like the end of the data and
  // run finish too early.
  if (m_finished || buffer.empty()) return std::size_t{0};
  const std::size_t got = TRY(read_transfer(buffer));
  if (got > 0) return got;
  if (Result<void> done = finish(); !done) {
    Error error(ErrorKind::Other, done.error().text());
    error.set_cause(std::move(done).error());
    return error;
  }
  return std::size_t{0};
}

Result<FtpFileReader> start_ftp_retrieval(FtpSession& session, std::string_view remote_path,
                                          std::uint64_t expected_size) {
  std::optional<std::int64_t> modified;
  // Asked before RETR, so a change from here on shows in finish. A server without MDTM only loses
  // that comparison, but a cancellation must not be swallowed.
  if (Result<std::int64_t> mdtm = ftp_mdtm(session, remote_path)) {
    modified = *mdtm;
  } else if (is_cancelled_error(mdtm.error())) {
    return std::move(mdtm).error();
  }
  const std::uint64_t size = TRY(ftp_size(session, remote_path));
  if (size != expected_size) {
    return Error::format(ErrorKind::Message, texts::kSizeOfFtpFileChanged, {shown_name(remote_path)});
  }
  FtpStream data = TRY(start_data_transfer(session, "RETR " + std::string(remote_path)));
  FtpDataGuard guard = session.take_data_guard();
  return FtpFileReader(session, std::move(data), std::move(guard), std::string(remote_path), expected_size, modified);
}

}  // namespace moor::ftp
