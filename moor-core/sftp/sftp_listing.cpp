/*
 * Lists a remote tree over SFTP within one shared time and size budget. The walk reads a whole
 * folder, reports its files and skipped entries to the visitor, and then descends into the
 * sub-folders it collected. Single requests run under a session time-out cut to the time left, and
 * the retry wrappers around them reconnect before later attempts. The limits object is passed by
 * reference all the way down, so charges and deadline changes made in one folder count for the
 * rest of the walk.
 */
#include "moor-core/sftp/sftp_listing.h"

#include <algorithm>
#include <array>

#include "moor-core/base/clock.h"
#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::sftp {
namespace {

using namespace std::chrono_literals;

Error step_error(const Error& error, const TextPair& text) {
  if (is_cancelled_error(error)) return error;
  return error.context(text);
}

// Gives 0 when the server sent no permissions. That equals none of the type constants, so the walk
// asks again with an lstat, and a 0 from there counts as an unknown type. With permissions 0100644
// the mask leaves 0100000, a regular file.
unsigned long file_type(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) == 0) return 0;
  return attrs.permissions & LIBSSH2_SFTP_S_IFMT;
}

// The size and time fields hold server data only when their flags are set, so both flags are
// tested before the listing's values are used.
bool has_size_and_time(const LIBSSH2_SFTP_ATTRIBUTES& attrs) {
  return (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0;
}

// An empty list gives an empty string, which stands for the root.
std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Runs a visitor step and gives the time it took back to the listing.
Result<void> visit(const WalkVisitor& visitor, const WalkEntry& entry, snapshot::ListingLimits& limits) {
  const MonotonicInstant started = monotonic_now();
  Result<void> result = visitor(entry);
  // Done for a failed visitor step as well. A visitor that takes 5 s moves the deadline 5 s later,
  // so slow copying does not use up listing time.
  limits.deadline += monotonic_now() - started;
  return result;
}

// What every listing attempt does first: stop once the listing's time is
// spent, and on a retry sign in again (which takes time of its own).
Result<void> begin_listing_attempt(SftpConnection& connection, unsigned attempt, snapshot::ListingLimits& limits) {
  TRY(snapshot::listing_time_left(limits));
  if (attempt > 1) {
    TRY(reconnect_sftp(connection));
    TRY(snapshot::listing_time_left(limits));
  }
  return ok();
}

Result<LIBSSH2_SFTP_ATTRIBUTES> stat_with_retry(SftpConnection& connection, const std::string& relative,
                                                snapshot::ListingLimits& limits) {
  return connection.retry.run(texts::kListingSftpFiles.text(),
                              [&](unsigned attempt) -> Result<LIBSSH2_SFTP_ATTRIBUTES> {
                                TRY(begin_listing_attempt(connection, attempt, limits));
                                return stat_sftp_path(connection, connection.remote_path(relative), limits);
                              });
}

}  // namespace

SftpTimeoutGuard::SftpTimeoutGuard(LIBSSH2_SESSION* session)
    : m_session(session), m_saved(libssh2_session_get_timeout(session)) {}
SftpTimeoutGuard::~SftpTimeoutGuard() { libssh2_session_set_timeout(m_session, m_saved); }

Result<void> SftpTimeoutGuard::bound(const snapshot::ListingLimits& limits, MonotonicInstant operation_deadline) {
  const auto left = TRY(snapshot::listing_time_left(limits, operation_deadline));
  // The cast cuts fractions, so 0.4 ms left would become 0, which libssh2 takes as no time-out at
  // all. The floor of 1 keeps the wait bounded.
  const auto ms =
      std::max<long>(1, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
  libssh2_session_set_timeout(m_session, ms);
  return ok();
}

Result<std::vector<RemoteEntry>> read_sftp_folder(const SftpConnection& connection, const std::string& remote_path,
                                                  snapshot::ListingLimits& limits) {
  const SftpChannel& channel = *connection.channel;
  SftpTimeoutGuard timeout(channel.session());
  const MonotonicInstant deadline = monotonic_now() + kSftpFolderOperationLimit;
  TRY(timeout.bound(limits, deadline));
  LIBSSH2_SFTP_HANDLE* raw =
      libssh2_sftp_open_ex(channel.raw(), remote_path.data(), static_cast<unsigned>(remote_path.size()),
                           LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENDIR);
  if (raw == nullptr) return sftp_last_error(channel);
  // Declared after the guard and therefore destroyed before it, so the handle is released while
  // the bounded time-out is still in force.
  SftpHandle handle(connection.channel, raw);
  std::vector<RemoteEntry> entries;
  // The extra byte is for the terminator libssh2 writes, so a name of exactly the limit still
  // fits.
  std::array<char, snapshot::kMaxListingEntryBytes + 1> name{};
  for (;;) {
    // The session time-out applies to each blocking call, so it is cut again for every entry.
    // After 12 s of the 30 s, the next call may wait 18 s at most; without this, a slow server
    // could take the full time for each name.
    TRY(timeout.bound(limits, deadline));
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    const int n = libssh2_sftp_readdir_ex(handle.raw(), name.data(), name.size(), nullptr, 0, &attrs);
    if (n == 0) break;
    if (n == LIBSSH2_ERROR_BUFFER_TOO_SMALL) return Error(texts::kRemoteDirectoryEntryIsTooLarge);
    if (n < 0) return sftp_error(channel, n);
    const std::string_view entry(name.data(), static_cast<std::size_t>(n));
    TRY(snapshot::charge_listing_entry(limits, entry.size()));
    if (entry == "." || entry == "..") continue;
    entries.push_back(RemoteEntry{std::string(entry), attrs});
  }
  // A folder whose last entries arrived after the limit fails here instead of being returned.
  TRY(snapshot::listing_time_left(limits, deadline));
  return entries;
}

Result<LIBSSH2_SFTP_ATTRIBUTES> stat_sftp_path(const SftpConnection& connection, const std::string& remote_path,
                                               snapshot::ListingLimits& limits) {
  const SftpChannel& channel = *connection.channel;
  const MonotonicInstant deadline = monotonic_now() + kSftpFolderOperationLimit;
  LIBSSH2_SFTP_ATTRIBUTES attrs{};
  {
    SftpTimeoutGuard timeout(channel.session());
    TRY(timeout.bound(limits, deadline));
    const int rc = libssh2_sftp_stat_ex(channel.raw(), remote_path.data(), static_cast<unsigned>(remote_path.size()),
                                        LIBSSH2_SFTP_LSTAT, &attrs);
    if (rc != 0) return sftp_error(channel, rc);
  }
  TRY(snapshot::listing_time_left(limits, deadline));
  return attrs;
}

Result<std::vector<RemoteEntry>> read_sftp_folder_with_retry(SftpConnection& connection, std::string_view relative,
                                                             int depth, snapshot::ListingLimits& limits) {
  const std::string rel(relative);
  return connection.retry.run(
      texts::kListingSftpFiles.text(), [&](unsigned attempt) -> Result<std::vector<RemoteEntry>> {
        TRY(begin_listing_attempt(connection, attempt, limits));
        // Checked on every attempt, because time has passed since the parent was listed. Opening
        // by path could follow a link that has taken the folder's place, whereas the lstat reports
        // the link itself and the walk stops. The root has no parent listing to compare with.
        if (depth > 0) {
          const LIBSSH2_SFTP_ATTRIBUTES attrs = TRY(stat_sftp_path(connection, connection.remote_path(rel), limits));
          if (file_type(attrs) != LIBSSH2_SFTP_S_IFDIR) {
            return Error::format(ErrorKind::Message, texts::kSftpFolderChangedDuringTraversal, {shown_name(rel)});
          }
        }
        return read_sftp_folder(connection, connection.remote_path(rel), limits);
      });
}

Result<void> walk_sftp_tree(SftpConnection& connection, const std::vector<std::string>& relative, int depth,
                            snapshot::ListingLimits& limits, const WalkVisitor& visitor) {
  // A folder at exactly the limit is still read; the next level down fails before any request is
  // sent.
  if (depth > snapshot::kMaxListingDepth) return Error(ErrorKind::InvalidData, "Directory nesting limit exceeded");
  const std::string folder = join(relative);
  // The folder is read completely before the visitor sees any of it, so a retry after a dropped
  // connection cannot report an entry twice.
  auto read = read_sftp_folder_with_retry(connection, folder, depth, limits);
  if (!read) return step_error(read.error(), texts::kCouldNotOpenSftpFolder);
  // Sub-folders are kept as paths, not open handles. The folder's handle is already closed when
  // the walk descends, and a reconnect further down does not disturb the folders still waiting.
  std::vector<std::vector<std::string>> subfolders;
  for (const RemoteEntry& entry : *read) {
    TRY(snapshot::listing_time_left(limits));
    TRY(check_sftp_entry_name(entry.name));
    std::vector<std::string> path = relative;
    path.push_back(entry.name);
    const std::string joined = join(path);
    // The name itself was charged when the folder was read, so only the parent path and its slash
    // are added. For "docs/2024/a.txt" that is 15 - 5 = 10 bytes; directly under the root it is 0.
    TRY(snapshot::charge_listing_bytes(limits, joined.size() - entry.name.size()));

    LIBSSH2_SFTP_ATTRIBUTES attrs = entry.attrs;
    unsigned long type = file_type(attrs);
    if (type == LIBSSH2_SFTP_S_IFDIR) {
      subfolders.push_back(std::move(path));
      continue;
    }
    // Attributes from the folder listing are enough for a regular file with size and time, which
    // saves a request per file. Other entries that are not folders get an lstat, and its answer
    // replaces the listed attributes.
    if (!(type == LIBSSH2_SFTP_S_IFREG && has_size_and_time(attrs))) {
      attrs = TRY(stat_with_retry(connection, joined, limits));
      type = file_type(attrs);
      const TextPair* skip = nullptr;
      if (type == LIBSSH2_SFTP_S_IFLNK) {
        skip = &texts::kSymbolicLink;
      } else if (type == LIBSSH2_SFTP_S_IFDIR) {
        // Reached when the listing did not show the entry as a folder but the lstat does.
        subfolders.push_back(std::move(path));
        continue;
      } else if (type != LIBSSH2_SFTP_S_IFREG) {
        skip = &texts::kSpecialFileOrUnknownSftpFileType;
      }
      if (skip != nullptr) {
        report_scan_skip(joined, skip->text());
        std::string archive_path = TRY(snapshot::archive_path_from_name(joined));
        TRY(visit(visitor, WalkExcluded{std::move(archive_path)}, limits));
        continue;
      }
      if ((attrs.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0) return Error(ErrorKind::InvalidData, "Missing size");
      if ((attrs.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) == 0) return Error(ErrorKind::InvalidData, "Missing mtime");
    }
    snapshot::SourceFile file{std::move(path), attrs.filesize, static_cast<std::int64_t>(attrs.mtime)};
    TRY(visit(visitor, WalkFile{std::move(file)}, limits));
  }
  // Sent for an empty folder too, and before any sub-folder is read.
  TRY(visit(visitor, WalkFolderDone{}, limits));
  for (const std::vector<std::string>& sub : subfolders) {
    TRY(walk_sftp_tree(connection, sub, depth + 1, limits, visitor));
  }
  TRY(snapshot::listing_time_left(limits));
  return ok();
}

Result<void> check_sftp_entry_name(std::string_view name) {
  // Tested first, so that the messages below quote only valid UTF-8; this one leaves the name out.
  if (snapshot::utf8_error_index(name)) return Error(ErrorKind::InvalidData, "Invalid server filename");
  // A name such as "a/b" would join into two path components, and check_portable_path accepts
  // paths with slashes, so separators have to be refused before it.
  if (name.find_first_of("/\\") != std::string_view::npos) {
    return Error(ErrorKind::InvalidData, "Invalid server filename: " + shown_name(name));
  }
  TRY(snapshot::check_portable_path(name));
  return ok();
}

}  // namespace moor::sftp
