/*
 * Opens a browsing session over SFTP or FTP and lists the subfolders of one folder at a time. The
 * kind's row chooses the protocol at opening; after that the session type held in the
 * RemoteBrowser does. Both protocols return a path and raw names, and the shared code checks the
 * path and cleans the names. An SFTP listing gets a fresh time budget on each call, while an FTP
 * browser takes its step limit at opening, so the options of a later listing do not reach it.
 */
#include "moor-core/source/remote_browser.h"

#include <algorithm>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_listing.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/json/reader.h"
#include "moor-core/sftp/sftp_listing.h"
#include "moor-core/sftp/sftp_real_path.h"
#include "moor-core/sftp/sftp_subfolders.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/snapshot/listing_limits.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::source {
namespace {

Result<RemoteBrowser> open_ftp_browser(const SourceConfig& config, const SecretBuffer& password,
                                       const BrowseOptions& options) {
  // The browsing limit bounds each FTP step too (never beyond a backup's).
  const ftp::FtpLimits limits{std::min<std::chrono::nanoseconds>(ftp::kFtpStepLimit, options.folder_limit)};
  ftp::FtpSessionPtr session = TRY(ftp::connect_ftp(config, password, nullptr, limits));
  // Asked before any listing, so this is the folder the server starts the session in; list_ftp
  // hands it on with every request.
  std::string home = TRY(ftp::run_ftp_short_step(*session, [&] { return ftp::ftp_pwd(*session); }));
  // A home that breaks the folder rules fails the opening, not the first listing.
  TRY(ftp::check_ftp_folder_path(home));
  return RemoteBrowser(FtpBrowser{config, std::move(home), std::move(session)});
}

// The session's own time-out (its limit was the listing's time left, cut to
// whole milliseconds) is the listing's time-out; other failures keep their
// cause.
Error sftp_browse_error(Error cause) {
  if (is_cancelled_error(cause)) return cause;
  if (ssh::is_ssh_session_timeout(cause)) {
    // A deadline of this very moment leaves no time, so listing_time_left itself makes the
    // time-out error and its wording stays in one place.
    Result<std::chrono::nanoseconds> left =
        snapshot::listing_time_left(snapshot::ListingLimits{0, 0, monotonic_now()});
    if (!left) return std::move(left).error();
  }
  return cause.context(texts::kCouldNotReadSftpFolder);
}

// The server's real path of `folder` within the listing's time.
Result<std::string> real_path(const sftp::SftpConnection& connection, const std::string& folder,
                              snapshot::ListingLimits& limits) {
  // Without time left the listing's own time-out answers, as it is.
  TRY(snapshot::listing_time_left(limits));
  Result<std::string> path = sftp::sftp_real_path(connection, folder, limits);
  if (!path) return sftp_browse_error(std::move(path).error());
  // Asked again because the request may have used up the rest: a path that comes too late is a
  // time-out, not a result.
  TRY(snapshot::listing_time_left(limits));
  if (!json::is_valid_utf8(*path)) return Error(texts::kSftpPathIsNotUtf8);
  return path;
}

Result<RemoteFolderListing> list_sftp(sftp::SftpConnection& connection, std::optional<std::string_view> folder,
                                      const BrowseOptions& options) {
  // The session outlives the call that opened it, so its cancellation is attached again before
  // this call's first request.
  TRY(sftp::reattach_session_cancel(connection));
  // One budget for both steps: with a limit of 10 s, a real path that takes 4 s leaves 6 s for
  // reading the folder.
  snapshot::ListingLimits limits = snapshot::new_listing_limits(options.folder_limit);
  RemoteFolderListing out;
  // Without a folder, "." asks for the directory the session starts in. The resolved path is both
  // the one read and the one returned.
  out.path = TRY(real_path(connection, folder ? std::string(*folder) : std::string("."), limits));
  Result<std::vector<sftp::RemoteEntry>> entries = sftp::read_sftp_folder(connection, out.path, limits);
  if (!entries) return sftp_browse_error(std::move(entries).error());
  out.folders = sftp::collect_listing_entries(*entries);
  return out;
}

Result<RemoteFolderListing> list_ftp(FtpBrowser& browser, std::optional<std::string_view> folder) {
  ftp::FtpSubfolders listed = TRY(ftp::list_ftp_subfolders(*browser.session, browser.home, folder));
  return RemoteFolderListing{std::move(listed.path), std::move(listed.names)};
}

bool usable_name(std::string_view name) {
  // The length 5 is needed because the set begins with NUL: without it the view would be empty and
  // names such as "a/b" would pass.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\0\n\r/\\", 5)) == std::string_view::npos;
}

// 1 to 4096 bytes, "/" first, no NUL.
Result<void> check_folder_text(std::string_view folder) {
  // Only the verdict is used; the text that comes back is dropped and callers go on with their
  // own.
  Result<std::string> checked = snapshot::validate_remote_folder(folder);
  if (!checked) return std::move(checked).error();
  return ok();
}

}  // namespace

Result<RemoteBrowser> open_folder_browser(const SourceConfig& config, const SecretBuffer* secret,
                                          const BrowseOptions& options) {
  // Stands in for a null secret on the FTP path, which takes a reference; SFTP is given the
  // pointer as it is.
  const SecretBuffer empty;
  switch (source_kind_row(config.kind).browser) {
    case FolderBrowserKind::Sftp: {
      sftp::SftpConnection connection = TRY(sftp::connect_sftp(config, secret));
      return RemoteBrowser(std::move(connection));
    }
    case FolderBrowserKind::Ftp: return open_ftp_browser(config, secret ? *secret : empty, options);
    case FolderBrowserKind::None: break;
  }
  return Error(texts::kYouCanBrowseFoldersOverSftpFtpAnd);
}

Result<RemoteFolderListing> list_remote_subfolders(RemoteBrowser& browser, std::optional<std::string_view> folder,
                                                   const BrowseOptions& options) {
  // Tested before the session is touched, so a bad folder costs no traffic.
  if (folder) TRY(check_folder_text(*folder));
  RemoteFolderListing out = TRY(std::visit(
      [&](auto& session) -> Result<RemoteFolderListing> {
        if constexpr (std::is_same_v<std::decay_t<decltype(session)>, FtpBrowser>) {
          return list_ftp(session, folder);
        } else {
          return list_sftp(session, folder, options);
        }
      },
      browser));
  // The server's answer is held to the same rule as a caller's folder, so it can be passed back as
  // the next `folder`.
  TRY(check_folder_text(out.path));
  out.folders = clean_folder_names(std::move(out.folders));
  return out;
}

// Sorting comes before unique, which removes only neighbours: {"b", "..", "a", "b"} loses "..",
// becomes {"a", "b", "b"} and ends as {"a", "b"}. The order is by bytes, so "B" precedes "a".
std::vector<std::string> clean_folder_names(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return !usable_name(name); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace moor::source
