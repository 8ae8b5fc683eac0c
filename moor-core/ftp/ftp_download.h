#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/ftp/ftp_session.h"

namespace moor::ftp {

// The remote path of a listed entry: the relative path must pass the archive
// path rules and hold no NUL, CR or LF ("Invalid FTP file name"); then the
// canonical root without trailing slashes, "/", the relative path. Pure.
Result<std::string> ftp_remote_path(std::string_view canonical_root, std::string_view relative);

// One retrieval in progress (RETR of one file). Holds the data connection
// and its guard; reads check the byte count against the listed size and,
// at the end of the data, prove the file did not change (finish). Dropping
// it unfinished closes the data connection without the checks. The session
// it was started on must outlive it and is used by nothing else meanwhile.
class FtpFileReader {
 public:
  FtpFileReader(FtpSession& session, FtpStream data, FtpDataGuard guard, std::string remote_path,
                std::uint64_t expected_size, std::optional<std::int64_t> modified_at_start);
  FtpFileReader(FtpFileReader&&) noexcept = default;
  ~FtpFileReader() = default;

  // The MDTM time at the start, when the server gave one.
  [[nodiscard]] std::optional<std::int64_t> modified_at_start() const { return m_modified; }
  [[nodiscard]] bool finished() const { return m_finished; }

  // One read of the data connection: Cancelled (I/O form) when the thread's
  // token is cancelled; the read's I/O error (a silent connection fails after
  // 30 s); "The FTP file grew during the backup" (kind Other) when more than
  // the expected size arrives (those bytes are not delivered); 0 at the end.
  Result<std::size_t> read_transfer(std::span<std::byte> buffer);

  // Once, at the end of the data: the transfer reply ("The FTP server did not
  // confirm the transfer" around the cause, a 426 retryable), then the
  // counts: fewer bytes: Transport around UnexpectedEof "Incomplete FTP
  // transfer"; more: "FTP file {path} changed or did not download
  // completely"; then SIZE again (same text on a change) and, when MDTM
  // answered at the start, MDTM again ("The FTP file changed during the
  // backup").
  Result<void> finish();

  // The byte-reader contract: read_transfer, the first end of data runs
  // finish (a failure becomes an I/O error of kind Other carrying it), every
  // later read gives 0.
  Result<std::size_t> read(std::span<std::byte> buffer);

 private:
  FtpSession* m_session;
  FtpStream m_data;
  FtpDataGuard m_guard;
  std::string m_path;
  std::uint64_t m_expected;
  std::uint64_t m_read = 0;
  std::optional<std::int64_t> m_modified;
  bool m_finished = false;
};

// MDTM (failures ignored), SIZE (must equal `expected_size`, else "The size
// of FTP file {path} changed"), RETR over a passive data connection (a 426
// retryable). Runs inside the caller's step.
Result<FtpFileReader> start_ftp_retrieval(FtpSession& session, std::string_view remote_path,
                                          std::uint64_t expected_size);

}  // namespace moor::ftp
