#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/ftp/ftp_connection.h"
#include "moor-core/ftp/ftp_session.h"
#include "moor-core/snapshot/listing_limits.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::ftp {

// The deepest folder level a listing walks (the root is level 0).
inline constexpr unsigned kMaxFtpDepth = 64;

// The lines of one "LIST -a" of the session's working folder, read over a
// passive data connection through an 8 KiB buffer, each read bounded by the
// smaller of 30 s and the listing's time left. Every line (with its line
// end) is charged as one entry; lines end at LF, a last line without one is
// taken whole; CR/LF are trimmed and empty lines dropped; lines must be
// UTF-8. Failures: the budget texts, the listing time-out, the UTF-8 error,
// I/O errors, the transfer reply. A failure while reading the data shuts
// the control connection down, so the session cannot be used again.
Result<std::vector<std::string>> read_ftp_list_lines(FtpSession& session, snapshot::ListingLimits& limits);

// Walks one folder (depth-first: a sub-folder is walked as soon as its line
// is met), appending files (modified 0) and the archive paths of links and
// special files. Runs inside a step of the caller. Errors: depth over 64,
// the path and name rules, "The backup was not saved" ← "Unsupported FTP
// LIST format" ← the parser's error, Cancelled, and what CWD and the
// reading fail with.
Result<void> walk_ftp_folder(FtpSession& session, std::string_view canonical_root,
                             const std::vector<std::string>& relative, unsigned depth,
                             snapshot::ListingLimits& limits, std::vector<snapshot::SourceFile>& files,
                             std::vector<std::string>& excluded);

// Lists the source from its canonical root within 600 s ("Remote directory
// listing timed out", retryable), with the listing session (a fresh one from
// connect_ftp_lane when there is none; it is put back after a successful
// walk and dropped after a failed one). Then: no files ("The FTP folder
// contains no regular files"), names equal after Unicode lower-casing
// ("Some FTP file names differ only in letter case"), size sum overflow
// ("The FTP backup is too large") or over 100 GiB ("Backup size limit is
// 100 GiB"). Files come in walk order. Job thread.
Result<snapshot::SourceListing> list_ftp_source(FtpConnection& connection);

// One folder for the folder browser: CWD ("The FTP folder is unavailable"),
// PWD (the canonical path, checked), the LIST ("Could not read the FTP
// folder"), within 30 s ("Remote directory listing timed out"). Returns the
// canonical path and the folder names in listing order ("." and ".."
// included). `folder` none: `home`.
struct FtpSubfolders {
  std::string path;
  std::vector<std::string> names;
};
Result<FtpSubfolders> list_ftp_subfolders(FtpSession& session, std::string_view home,
                                          std::optional<std::string_view> folder);

}  // namespace moor::ftp
