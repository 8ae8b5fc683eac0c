/*
 * Lists an FTP source by walking its folders with LIST over one control session, and reads single
 * folders for a browser. Bytes from the data connection are cut into lines, each line is
 * classified, and the finished list is checked as a whole for clashing names and total size. One
 * ListingLimits is handed by reference through the entire walk, so its charges and deadline cover
 * all folders together. A folder's LIST is read to its end before a sub-folder is entered, because
 * both use the same control connection.
 */
#include "moor-core/ftp/ftp_listing.h"

#include <sys/socket.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_list_parser.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/net/socket_error.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::ftp {
namespace {

using snapshot::ListingLimits;
using snapshot::SourceFile;

constexpr std::size_t kListReadBuffer = 8 * 1024;
// 107,374,182,400 bytes; a total of exactly this size is still accepted.
constexpr std::uint64_t kMaxBackupBytes = 100ULL * 1024 * 1024 * 1024;

bool is_total_line(std::string_view line) { return line.substr(0, 6) == "total "; }

std::string join_path(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Trailing slashes of the root are dropped before joining: "/srv//" with {"a", "b"} gives
// "/srv/a/b", and "/" with {"a"} gives "/a". Without relative parts the root is returned
// unchanged, so "/" does not become empty.
std::string folder_remote_path(std::string_view root, const std::vector<std::string>& relative) {
  if (relative.empty()) return std::string(root);
  std::string path(root);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/" + join_path(relative);
}

// The entry's archive path (the path rules), with its parent part charged.
Result<std::string> entry_path(const std::vector<std::string>& relative, std::string_view name,
                               ListingLimits& limits) {
  // Must come before the join: a name "a/b" would afterwards look like a file b in a folder a.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return Error(texts::kInvalidFtpFileName);
  }
  const std::string parent = join_path(relative);
  const std::string joined = parent.empty() ? std::string(name) : parent + "/" + std::string(name);
  std::string path = TRY(snapshot::checked_entry_path(joined));
  // The name was already charged with its line in take_line, so only the rest is added: 10 bytes,
  // "docs/2024/", for "docs/2024/a.txt".
  TRY(snapshot::charge_listing_bytes(limits, joined.size() - name.size()));
  return path;
}

Result<void> set_read_timeout(int fd, std::chrono::nanoseconds left) {
  const auto limit = std::min<std::chrono::nanoseconds>(left, kFtpSocketTimeout);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit);
  // With 500 ns left the cast gives 0, and a socket timeout of zero means waiting without end.
  if (micros.count() < 1) micros = std::chrono::microseconds(1);
  return set_socket_timeouts(fd, micros, std::chrono::duration_cast<std::chrono::microseconds>(kFtpSocketTimeout));
}

Result<void> take_line(std::string line, ListingLimits& limits, std::vector<std::string>& lines) {
  // Charged before trimming, so line ends and empty lines use up the budget too.
  TRY(snapshot::charge_listing_entry(limits, line.size()));
  TRY(snapshot::check_utf8(line));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) lines.push_back(std::move(line));
  return ok();
}

Result<void> read_list_data(FtpStream& data, ListingLimits& limits, std::vector<std::string>& lines) {
  std::array<std::byte, kListReadBuffer> buffer{};
  std::string pending;
  for (;;) {
    // Worked out anew before each read, so a server that sends a few bytes at a time cannot
    // stretch the listing.
    const std::chrono::nanoseconds left = TRY(snapshot::listing_time_left(limits));
    TRY(set_read_timeout(data.fd(), left));
    const std::size_t got = TRY(data.read(buffer));
    if (got == 0) break;
    pending.append(reinterpret_cast<const char*>(buffer.data()), got);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      TRY(take_line(pending.substr(start, end + 1 - start), limits, lines));
    }
    // Keeps the unfinished line for the next read: after "a\r\nb" only "b" stays.
    pending.erase(0, start);
    // take_line charges complete lines only, so this check is what bounds the memory when no LF
    // arrives.
    if (pending.size() > snapshot::kMaxListingEntryBytes) return Error(texts::kRemoteDirectoryEntryIsTooLarge);
  }
  if (!pending.empty()) TRY(take_line(std::move(pending), limits, lines));
  return ok();
}

Error unsupported_format(const Error& parser_error) {
  return parser_error.context(texts::kUnsupportedFtpListFormat).context(texts::kBackupWasNotSaved);
}

}  // namespace

Result<std::vector<std::string>> read_ftp_list_lines(FtpSession& session, ListingLimits& limits) {
  FtpStream data = TRY(start_data_transfer(session, "LIST -a"));
  std::vector<std::string> lines;
  if (Result<void> read = read_list_data(data, limits, lines); !read) {
    { FtpDataGuard ended = session.take_data_guard(); }
    data.close();
    // The reply that ends the transfer is still unread, and a later command on this session would
    // take it for its own.
    session.shut_down();
    return std::move(read).error();
  }
  TRY(finish_data_transfer(session, data, "LIST"));
  // Waiting for the final reply takes time as well, so the deadline is checked once more.
  TRY(snapshot::listing_time_left(limits));
  return lines;
}

Result<void> walk_ftp_folder(FtpSession& session, std::string_view canonical_root,
                             const std::vector<std::string>& relative, unsigned depth, ListingLimits& limits,
                             std::vector<SourceFile>& files, std::vector<std::string>& excluded) {
  if (depth > kMaxFtpDepth) return Error(texts::kFtpDirectoryDepthLimitWasExceeded);
  const std::string remote = folder_remote_path(canonical_root, relative);
  TRY(snapshot::listing_time_left(limits));
  // Each call enters its folder by the full path, so a sub-folder's walk need not restore the
  // working folder; the caller already holds all its lines.
  TRY(ftp_cwd(session, remote));
  const std::vector<std::string> lines = TRY(read_ftp_list_lines(session, limits));
  for (const std::string& line : lines) {
    TRY(check_cancelled());
    if (is_total_line(line)) continue;
    // Asked before parse_list_line, which refuses these types and would end the whole walk over a
    // single socket or pipe.
    if (std::optional<std::string> special = match_special_list_line(line)) {
      const std::string path = TRY(entry_path(relative, *special, limits));
      report_scan_skip(path, texts::kSpecialFtpFile.text());
      excluded.push_back(path);
      continue;
    }
    Result<FtpListEntry> parsed = parse_list_line(line);
    if (!parsed) return unsupported_format(parsed.error());
    const FtpListEntry& entry = *parsed;
    // LIST -a may name the folder itself and its parent; following them would walk in circles.
    if (entry.name == "." || entry.name == "..") continue;
    // Only links use the value, but files and folders need the call too: it applies the path rules
    // and charges the parent part.
    const std::string path = TRY(entry_path(relative, entry.name, limits));
    std::vector<std::string> child = relative;
    child.push_back(entry.name);
    switch (entry.kind) {
      case FtpEntryKind::File: files.push_back(SourceFile{std::move(child), entry.size, 0}); break;
      case FtpEntryKind::Folder:
        TRY(walk_ftp_folder(session, canonical_root, child, depth + 1, limits, files, excluded));
        break;
      case FtpEntryKind::Link:
        report_scan_skip(path, texts::kSymbolicLink.text());
        excluded.push_back(path);
        break;
    }
  }
  return ok();
}

Result<snapshot::SourceListing> list_ftp_source(FtpConnection& connection) {
  FtpSessionPtr session = std::move(connection.listing_session);
  if (!session) {
    session = TRY(connect_ftp_lane(connection));
  }
  // The time budget starts here, so connecting above is not counted against it.
  ListingLimits limits = snapshot::new_listing_limits();
  snapshot::SourceListing listing;
  const Result<void> walked = run_ftp_step(*session, limits.deadline, texts::kRemoteDirectoryListingTimedOut, [&] {
    return walk_ftp_folder(*session, connection.canonical_root, {}, 0, limits, listing.files, listing.excluded);
  });
  if (!walked) return walked.error();
  // Put back before the checks below, so a listing refused for its content still leaves a usable
  // session.
  connection.listing_session = std::move(session);

  if (listing.files.empty()) return Error(texts::kFtpFolderContainsNoRegularFiles);
  std::unordered_set<std::string> folded;
  std::uint64_t total = 0;
  for (const SourceFile& file : listing.files) {
    std::string lower;
    // Whole paths are compared, so "A/x.txt" and "a/x.txt" clash. The root locale keeps the result
    // independent of the user's language; Turkish rules would lower "I" to a dotless letter.
    icu::UnicodeString::fromUTF8(snapshot::archive_path_of(file)).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    if (!folded.insert(std::move(lower)).second) return Error(texts::kSomeFtpFileNamesDifferOnlyInLetter);
  }
  for (const SourceFile& file : listing.files) {
    // Tested before adding: sizes of UINT64_MAX and 1 would wrap to 0 and pass the 100 GiB check.
    if (total > UINT64_MAX - file.size) return Error(texts::kFtpBackupIsTooLarge);
    total += file.size;
  }
  if (total > kMaxBackupBytes) return Error(texts::kBackupSizeLimitIs100GiB);
  return listing;
}

Result<FtpSubfolders> list_ftp_subfolders(FtpSession& session, std::string_view home,
                                          std::optional<std::string_view> folder) {
  ListingLimits limits = snapshot::new_listing_limits(session.limits().step);
  const std::string_view wanted = folder.value_or(home);
  // The path becomes part of a CWD command, where a line break would end the command early.
  TRY(check_ftp_folder_path(wanted));
  FtpSubfolders out;
  std::vector<std::string> lines;
  const Result<void> read_folder =
      run_ftp_step(session, limits.deadline, texts::kRemoteDirectoryListingTimedOut, [&]() -> Result<void> {
        if (Result<void> entered = ftp_cwd(session, wanted); !entered) {
          return entered.error().context(texts::kFtpFolderIsUnavailable);
        }
        out.path = TRY(ftp_pwd(session));
        Result<std::vector<std::string>> read = read_ftp_list_lines(session, limits);
        if (!read) return read.error().context(texts::kCouldNotReadFtpFolder);
        lines = std::move(read).value();
        return ok();
      });
  if (!read_folder) return read_folder.error();
  // The path PWD returned is the server's text, so it has to pass the same rules as the requested
  // one.
  TRY(check_ftp_folder_path(out.path));
  for (const std::string& line : lines) {
    // Special files are passed over silently here, whereas the walk reports them as excluded.
    if (is_total_line(line) || match_special_list_line(line)) continue;
    Result<FtpListEntry> parsed = parse_list_line(line);
    if (!parsed) return parsed.error().context(texts::kUnsupportedFtpListFormat);
    if (parsed->kind == FtpEntryKind::Folder) out.names.push_back(parsed->name);
  }
  return out;
}

}  // namespace moor::ftp
