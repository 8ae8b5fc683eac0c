#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/ftp/ftp_session.h"
#include "moor-core/records/profile.h"
#include "moor-core/sftp/sftp_connection.h"

namespace moor::source {

// The time one folder listing of the browser may take.
inline constexpr std::chrono::seconds kBrowseFolderLimit{30};

// How a browsing session waits: the product's limit unless a caller (a
// test of a stalled server, say) sets a shorter one.
struct BrowseOptions {
  // The time one folder listing may take; an FTP browser's steps get it too
  // (never beyond a backup's step limit).
  std::chrono::nanoseconds folder_limit = kBrowseFolderLimit;
};

// An open FTP browsing session: the server's home folder (its PWD answer
// right after sign-in) and the signed-in control connection.
struct FtpBrowser {
  SourceConfig settings;
  std::string home;
  ftp::FtpSessionPtr session;
};

// One open folder-browsing session: a signed-in SFTP connection (its root
// left empty) or an FTP session. Used by one thread at a time; dropping it
// closes the connection (which may block on the network for a while).
using RemoteBrowser = std::variant<sftp::SftpConnection, FtpBrowser>;

// One listed folder: its canonical path and its sub-folders' names (sorted
// by bytes, no duplicates, no ".", "..", or names holding NUL, CR, LF, "/"
// or "\").
struct RemoteFolderListing {
  std::string path;
  std::vector<std::string> folders;
};

// Opens a browsing session by `config.kind`: "sftp" signs in with the pinned
// host key and opens the SFTP subsystem once (no retries, the configured
// root is not resolved); "ftp"/"ftps" sign in without entering the
// configured root (so a root still to be made does not stop browsing) and
// take the PWD answer, within 30 s ("The FTP server response timed out"),
// as home, each FTP step within `options.folder_limit` when shorter.
// Failures: "You can browse folders over SFTP, FTP and FTPS" for
// any other kind; the sign-in, TLS and folder errors unchanged. An absent
// secret is the empty one. Blocking; cancelled through the thread's token.
[[nodiscard]] Result<RemoteBrowser> open_folder_browser(const SourceConfig& config, const SecretBuffer* secret,
                                                        const BrowseOptions& options = {});

// Lists the sub-folders of `folder` (absent: the FTP home or the SFTP
// server's "."), within `options.folder_limit` (SFTP; an FTP browser keeps
// the limit it was opened with), 100000 entries and 32 MiB.
// Failures: "Choose a folder on the server or enter an absolute path" for a
// folder (or an answered canonical path) that is not 1 to 4096 bytes,
// starting with "/", without NUL (nothing is sent for a bad folder); "The
// SFTP path is not UTF-8"; "Could not read the SFTP folder" around an SFTP
// read failure; the FTP listing's errors; the listing time-out and budget
// errors; Cancelled. A failure does not end the session, but an FTP read
// that broke off half-way leaves its control connection shut. The socket is
// registered with the calling thread's token for the call.
[[nodiscard]] Result<RemoteFolderListing> list_remote_subfolders(RemoteBrowser& browser,
                                                                 std::optional<std::string_view> folder,
                                                                 const BrowseOptions& options = {});

// The names a listing shows: cleaned as described above, sorted, unique.
[[nodiscard]] std::vector<std::string> clean_folder_names(std::vector<std::string> names);

}  // namespace moor::source
