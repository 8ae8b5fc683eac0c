#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/snapshot/listing_limits.h"
#include "moor-core/snapshot/source_listing.h"

namespace moor::sftp {

// One entry of a remote folder as the server listed it ("." and ".." left
// out), with its attributes; flags tell which fields are present.
struct RemoteEntry {
  std::string name;
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
};

// The steps the tree walk reports to its visitor.
struct WalkFile {
  snapshot::SourceFile file;
};
struct WalkExcluded {
  std::string archive_path;  // a link or special file that is skipped
};
struct WalkFolderDone {};  // every entry of one folder was reported; its sub-folders follow
using WalkEntry = std::variant<WalkFile, WalkExcluded, WalkFolderDone>;
// Receives each step; an error ends the walk.
using WalkVisitor = std::function<Result<void>(const WalkEntry&)>;

// Bounds the session's blocking time-out by the time left of one operation
// and puts the previous value back on every way out. One thread.
class SftpTimeoutGuard {
 public:
  explicit SftpTimeoutGuard(LIBSSH2_SESSION* session);
  ~SftpTimeoutGuard();
  SftpTimeoutGuard(const SftpTimeoutGuard&) = delete;
  SftpTimeoutGuard& operator=(const SftpTimeoutGuard&) = delete;

  // Sets the time-out to the time left (at least 1 ms); the errors of
  // snapshot::listing_time_left when none is left or the token is cancelled.
  Result<void> bound(const snapshot::ListingLimits& limits, MonotonicInstant operation_deadline);

 private:
  LIBSSH2_SESSION* m_session;
  long m_saved;
};

// The limit of one folder read or stat inside a listing.
inline constexpr std::chrono::seconds kSftpFolderOperationLimit{30};

// Reads one folder within 30 s and the listing's budget: every entry is
// charged (name length) before "." and ".." are dropped; the session's
// blocking time-out is bounded by the time left and restored afterwards.
// Fails with the budget errors, "Remote directory listing timed out"
// (retryable), Cancelled, or the SFTP error. Calling thread.
[[nodiscard]] Result<std::vector<RemoteEntry>> read_sftp_folder(const SftpConnection& connection,
                                                                const std::string& remote_path,
                                                                snapshot::ListingLimits& limits);

// One name of a folder as the server listed it: "Invalid server filename"
// when it is not UTF-8, with ": " and the name when it holds "/" or "\\";
// then the portable path rules (one component). Pure; any thread.
[[nodiscard]] Result<void> check_sftp_entry_name(std::string_view name);

// lstat of one path within 30 s and the budget (links are not followed).
[[nodiscard]] Result<LIBSSH2_SFTP_ATTRIBUTES> stat_sftp_path(const SftpConnection& connection,
                                                             const std::string& remote_path,
                                                             snapshot::ListingLimits& limits);

// read_sftp_folder under the retry rule ("Listing SFTP files"): later
// attempts reconnect first (reconnect_sftp); below the root the folder is
// lstat-ed first and must still be a folder, else "SFTP folder changed
// during traversal: " + its relative path.
[[nodiscard]] Result<std::vector<RemoteEntry>> read_sftp_folder_with_retry(SftpConnection& connection,
                                                                           std::string_view relative, int depth,
                                                                           snapshot::ListingLimits& limits);

// Walks the tree below relative folder `relative` (components; empty for
// the root) at `depth` (0 for the root), reporting to `visitor`: the
// entries of a folder in the server's order, then FolderDone, then each
// sub-folder in the order found. Files need a size ("Missing size") and a
// modification time ("Missing mtime"); links and special files are skipped
// with a scan-skip event and an Excluded step. Names must be UTF-8 without
// "/" or "\" ("Invalid server filename", "Invalid server filename: " + name)
// and pass check_portable_path. Deeper than 64: "Directory nesting limit
// exceeded". Time spent in the visitor is added to the listing's deadline.
// A read that finally fails gets "Could not open the SFTP folder" around it.
// Job thread; cancellable.
Result<void> walk_sftp_tree(SftpConnection& connection, const std::vector<std::string>& relative, int depth,
                            snapshot::ListingLimits& limits, const WalkVisitor& visitor);

}  // namespace moor::sftp
