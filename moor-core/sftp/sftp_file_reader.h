#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::sftp {

// The resumable reader of one listed remote file. It never reads past the
// listed size, hashes every byte it returns, and survives up to three
// dropped connections per file: it reconnects (same canonical root), opens
// the file again, re-reads the part already returned and goes on only when
// that part is byte for byte what it returned before. Shares the source's
// connection cell (a reconnect serves the rest of the job too). One thread.
class RemoteFileReader {
 public:
  // Opens the file under the retry rule with `label` (open_sftp_file_with_retry).
  [[nodiscard]] static Result<RemoteFileReader> open(SftpCell cell, const snapshot::SourceFile& file,
                                                     std::string_view label);

  // read_with_resume: up to buffer.size() bytes, 0 once the listed size was
  // returned. Failures: the read's error when it is not retryable or after
  // three reconnects; "The SFTP file shrank after reconnecting"; "The SFTP
  // file content changed after a disconnect. Дорби stopped the backup";
  // Cancelled (also during the waits of 3 s, 1 s and 3 s before reconnects
  // 1, 2 and 3, each announced as "Reconnecting over SFTP and checking the
  // file" with the reconnect's number).
  Result<std::size_t> read(std::span<std::byte> buffer);

  [[nodiscard]] std::uint64_t bytes_read() const { return m_bytes_read; }
  [[nodiscard]] const snapshot::SourceFile& file() const { return m_file; }
  // The lower-case hexadecimal SHA-256 of every byte returned so far.
  [[nodiscard]] std::string digest_hex() const;
  [[nodiscard]] unsigned reconnects() const { return m_reconnects; }

 private:
  RemoteFileReader(SftpCell cell, snapshot::SourceFile file, SftpHandle handle);
  Result<void> resume(Error failure);
  Result<crypto::Sha256Digest> reread_prefix(SftpHandle& handle);

  SftpCell m_cell;
  snapshot::SourceFile m_file;
  std::string m_relative;
  SftpHandle m_handle;
  crypto::Sha256 m_digest;
  std::uint64_t m_bytes_read = 0;
  unsigned m_reconnects = 0;
};

// The most reconnects within one file.
inline constexpr unsigned kMaxReconnectsPerFile = 3;

// lstat of root/relative, which must be a regular file with a size of at
// least `listed_size` ("The SFTP file shrank or changed type. Start the
// backup again"), then opened for reading.
[[nodiscard]] Result<SftpHandle> reopen_sftp_file(const SftpConnection& connection, std::string_view relative,
                                                  std::uint64_t listed_size);
// reopen_sftp_file under the retry rule; later attempts reconnect first.
[[nodiscard]] Result<SftpHandle> open_sftp_file_with_retry(std::string_view label, SftpConnection& connection,
                                                           std::string_view relative, std::uint64_t listed_size);
// One lstat under the retry rule ("Checking SFTP file").
[[nodiscard]] Result<LIBSSH2_SFTP_ATTRIBUTES> stat_sftp_file_with_retry(SftpConnection& connection,
                                                                        std::string_view relative);

// Whether the file still holds what was copied: the same size and time as
// listed (an lstat; "Missing size", "Missing mtime", "Source type changed"),
// or else a full read of the listed size (a "Checking changed SFTP file"
// transfer, resuming like a copy) whose SHA-256 equals `digest_hex`.
[[nodiscard]] Result<bool> verify_sftp_unchanged(const SftpCell& cell, const snapshot::SourceFile& file,
                                                 const std::string& digest_hex);

// The end of a copy: "Source shrank while reading " + path unless the listed
// size was read; Cancelled after a Stop; "Source changed while reading " +
// path + "; snapshot discarded" when verify_sftp_unchanged says changed.
// Returns the copy's digest.
[[nodiscard]] Result<std::string> finish_sftp_download(const SftpCell& cell, std::string_view archive_path,
                                                       RemoteFileReader& reader);

// The relative path of a listed file as text ("/" between components).
[[nodiscard]] std::string relative_text(const snapshot::SourceFile& file);

}  // namespace moor::sftp
