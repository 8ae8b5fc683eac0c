/*
 * Reads one remote file up to its listed size while hashing it, and carries on after a lost
 * connection without mixing two versions of the file. A failed read reconnects, opens the file
 * again and hashes the part already delivered; reading continues only when that hash matches. Once
 * the caller has read to the end, finish_sftp_download checks the file on the server again and
 * gives out the digest only if it still holds. Byte count and running digest must advance
 * together, because both describe the delivered prefix.
 */
#include "moor-core/sftp/sftp_file_reader.h"

#include <algorithm>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::sftp {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

Error shrank_or_changed_type() { return Error(texts::kSftpFileShrankOrChangedTypeStartBackup); }

// Zero means the end of the remote file and is not an error here; the callers decide whether it
// came too early.
Result<std::size_t> read_handle(const SftpHandle& handle, std::span<std::byte> buffer) {
  const ssize_t n = libssh2_sftp_read(handle.raw(), reinterpret_cast<char*>(buffer.data()), buffer.size());
  if (n < 0) return sftp_error(*handle.channel(), static_cast<int>(n));
  return static_cast<std::size_t>(n);
}

Error ended_early() { return Error(ErrorKind::UnexpectedEof, "The SFTP file ended before its listed size"); }

}  // namespace

std::string relative_text(const snapshot::SourceFile& file) { return snapshot::archive_path_of(file); }

// LSTAT does not follow links, so a link put in the file's place is refused as a changed type.
// With a listed size of 100, a file of 99 bytes is refused, while one of 120 opens and the reader
// stops at 100.
Result<SftpHandle> reopen_sftp_file(const SftpConnection& connection, std::string_view relative,
                                    std::uint64_t listed_size) {
  const SftpChannel& channel = *connection.channel;
  const std::string path = connection.remote_path(relative);
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  if (int rc = libssh2_sftp_stat_ex(channel.raw(), path.data(), static_cast<unsigned>(path.size()),
                                    LIBSSH2_SFTP_LSTAT, &attrs);
      rc != 0) {
    return sftp_error(channel, rc);
  }
  const bool regular = (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 &&
                       (attrs.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFREG;
  if (!regular || (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0 || attrs.filesize < listed_size) {
    return shrank_or_changed_type();
  }
  LIBSSH2_SFTP_HANDLE* raw = libssh2_sftp_open_ex(channel.raw(), path.data(), static_cast<unsigned>(path.size()),
                                                  LIBSSH2_FXF_READ, 0644, LIBSSH2_SFTP_OPENFILE);
  if (raw == nullptr) return sftp_last_error(channel);
  return SftpHandle(connection.channel, raw);
}

Result<SftpHandle> open_sftp_file_with_retry(std::string_view label, SftpConnection& connection,
                                             std::string_view relative, std::uint64_t listed_size) {
  return connection.retry.run(label, [&](unsigned attempt) -> Result<SftpHandle> {
    // The first attempt trusts the current connection. Later ones reconnect first, which swaps the
    // session and channel for everyone sharing this connection.
    if (attempt > 1) TRY(reconnect_sftp(connection));
    return reopen_sftp_file(connection, relative, listed_size);
  });
}

// Returns the attributes as the server sent them; the caller must check the flags before using a
// field.
Result<LIBSSH2_SFTP_ATTRIBUTES> stat_sftp_file_with_retry(SftpConnection& connection, std::string_view relative) {
  return connection.retry.run(
      texts::kCheckingSftpFile.text(), [&](unsigned attempt) -> Result<LIBSSH2_SFTP_ATTRIBUTES> {
        if (attempt > 1) TRY(reconnect_sftp(connection));
        const std::string path = connection.remote_path(relative);
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        if (int rc = libssh2_sftp_stat_ex(connection.channel->raw(), path.data(), static_cast<unsigned>(path.size()),
                                          LIBSSH2_SFTP_LSTAT, &attrs);
            rc != 0) {
          return sftp_error(*connection.channel, rc);
        }
        return attrs;
      });
}

// The relative path is taken from the member, because the parameter has been moved from by then.
RemoteFileReader::RemoteFileReader(SftpCell cell, snapshot::SourceFile file, SftpHandle handle)
    : m_cell(std::move(cell)),
      m_file(std::move(file)),
      m_relative(relative_text(m_file)),
      m_handle(std::move(handle)) {}

Result<RemoteFileReader> RemoteFileReader::open(SftpCell cell, const snapshot::SourceFile& file,
                                                std::string_view label) {
  SftpHandle handle = TRY(open_sftp_file_with_retry(label, *cell, relative_text(file), file.size));
  return RemoteFileReader(std::move(cell), file, std::move(handle));
}

std::string RemoteFileReader::digest_hex() const { return crypto::hex_encode(m_digest.peek()); }

// Returns after one successful read, which may fill only part of the buffer. Zero means an empty
// buffer or that the listed size is reached; an earlier end goes to resume.
Result<std::size_t> RemoteFileReader::read(std::span<std::byte> buffer) {
  if (buffer.empty() || m_bytes_read >= m_file.size) return std::size_t{0};
  for (;;) {
    if (current_token_is_cancelled()) return cancelled_io_error();
    // With 100 bytes listed, 70 read and a buffer of 64, only 30 are asked for, so bytes appended
    // later are not delivered.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), m_file.size - m_bytes_read));
    Result<std::size_t> got = read_handle(m_handle, buffer.first(want));
    if (got && *got > 0) {
      m_bytes_read += *got;
      m_digest.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *got));
      return *got;
    }
    // When resume succeeds, the new handle stands at the same offset and the loop reads again;
    // otherwise its error ends the read.
    TRY(resume(got ? ended_early() : std::move(got).error()));
  }
}

// Each failed step replaces the failure and returns to the top, where the newest one is tested for
// cancel, the limit and whether it can be retried. The reconnect count belongs to the whole file
// and is not reset after a success.
Result<void> RemoteFileReader::resume(Error failure) {
  const std::string_view label = texts::kReconnectingOverSftpAndCheckingFile.text();
  for (;;) {
    if (is_cancelled_error(failure) || current_token_is_cancelled()) return Error::cancelled();
    if (m_reconnects >= kMaxReconnectsPerFile || !is_retryable(failure)) return failure;
    m_reconnects += 1;
    TRY(m_cell->retry.wait(label, m_reconnects));
    if (Result<void> again = reconnect_sftp(*m_cell); !again) {
      failure = std::move(again).error();
      continue;
    }
    Result<SftpHandle> handle = reopen_sftp_file(*m_cell, m_relative, m_file.size);
    if (!handle) {
      failure = std::move(handle).error();
      continue;
    }
    // A new handle starts at offset 0. Hashing the prefix also moves it to the first undelivered
    // byte, so no seek is needed.
    Result<crypto::Sha256Digest> prefix = reread_prefix(*handle);
    if (!prefix) {
      failure = std::move(prefix).error();
      continue;
    }
    // Different content is final and is returned at once, since another reconnect could not join
    // the two versions.
    if (*prefix != m_digest.peek()) return Error(texts::kSftpFileContentChangedAfterDisconnectDorbiStopped);
    // The old handle is kept until the new one has passed the checks; this assignment closes it.
    m_handle = std::move(*handle);
    return ok();
  }
}

// After 150000 delivered bytes, full reads would be 65536, 65536 and 18928. With nothing delivered
// the loop is skipped, and the two empty digests match.
Result<crypto::Sha256Digest> RemoteFileReader::reread_prefix(SftpHandle& handle) {
  crypto::Sha256 digest;
  std::vector<std::byte> piece(kPiece);
  std::uint64_t left = m_bytes_read;
  while (left > 0) {
    TRY(check_cancelled());
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left));
    const std::size_t got = TRY(read_handle(handle, std::span(piece).first(want)));
    if (got == 0) return Error(texts::kSftpFileShrankAfterReconnecting);
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), got));
    left -= got;
  }
  return digest.finish();
}

// Equal size and modification time settle it without reading. Otherwise the listed length is read
// again and its digest decides, so a file with only a new timestamp still passes. False means
// changed content; a failed check is an error.
Result<bool> verify_sftp_unchanged(const SftpCell& cell, const snapshot::SourceFile& file,
                                   const std::string& digest_hex) {
  const LIBSSH2_SFTP_ATTRIBUTES attrs = TRY(stat_sftp_file_with_retry(*cell, relative_text(file)));
  const bool regular = (attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 &&
                       (attrs.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFREG;
  // A wrong type or a missing field is an error and not an answer of "changed", because the
  // comparison below needs them all.
  if (!regular) return Error(ErrorKind::InvalidData, "Source type changed");
  if ((attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0) return Error(ErrorKind::InvalidData, "Missing size");
  if ((attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) == 0) return Error(ErrorKind::InvalidData, "Missing mtime");
  if (attrs.filesize == file.size && static_cast<std::int64_t>(attrs.mtime) == file.modified) return true;

  TransferHandle check = start_transfer(texts::kCheckingChangedSftpFile.str(), relative_text(file), file.size, 0, 0);
  RemoteFileReader reader = TRY(RemoteFileReader::open(cell, file, texts::kOpeningSftpFile.text()));
  std::vector<std::byte> piece(kPiece);
  for (;;) {
    const std::size_t got = TRY(reader.read(piece));
    if (got == 0) break;
    report_transfer_progress(check, reader.bytes_read());
  }
  if (reader.bytes_read() != file.size || reader.digest_hex() != digest_hex) return false;
  complete_transfer(check);
  return true;
}

// The reader must have been read to the end first, or its count falls short and the source is
// reported as shrunk. The check opens its own reader, so this digest is not disturbed.
Result<std::string> finish_sftp_download(const SftpCell& cell, std::string_view archive_path,
                                         RemoteFileReader& reader) {
  if (reader.bytes_read() != reader.file().size) {
    return snapshot::source_shrank_error(archive_path);
  }
  std::string digest = reader.digest_hex();
  TRY(check_cancelled());
  if (!TRY(verify_sftp_unchanged(cell, reader.file(), digest))) {
    return Error(ErrorKind::InvalidData,
                 "Source changed while reading " + shown_name(archive_path) + "; snapshot discarded");
  }
  return digest;
}

}  // namespace moor::sftp
