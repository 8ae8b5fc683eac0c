/*
 * Turns down bad FTP settings, folders and passwords before they are used, returning one error
 * text for the first rule broken. The checks touch no network and keep no state.
 * validate_ftp_source runs the download count first, then the settings, then the root folder; the
 * password has a check of its own because it is not part of SourceConfig.
 */
#include "moor-core/ftp/ftp_settings.h"

#include "moor-core/snapshot/archive_path.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {
namespace {

// The explicit length 3 keeps the NUL in the search set; a view built from the bare literal would
// end before it. FTP commands are lines, so a CR or LF inside a value would end its command early.
bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Whether the kind is plain FTP; an error for a kind that is no FTP at all.
// Only this module's own two kinds are named: any other is none of its
// business.
Result<bool> is_plain_ftp(SourceKind kind) {
  if (kind == SourceKind::Ftp) return true;
  if (kind == SourceKind::Ftps) return false;
  return Error(texts::kUnknownFtpProtocol);
}

}  // namespace

Result<void> check_ftp_settings(const SourceConfig& settings) {
  const bool plain = TRY(is_plain_ftp(settings.kind));
  const std::string& host = settings.host;
  if (host.empty() || host.size() > 253 || has_line_break_or_nul(host) || host.find('/') != std::string::npos ||
      settings.port == 0) {
    return Error(texts::kEnterFtpServerAndPort);
  }
  if (settings.username.empty() || has_line_break_or_nul(settings.username)) {
    return Error(texts::kEnterFtpUsername);
  }
  if (plain && !settings.ftp.allow_insecure) {
    return Error(texts::kFtpSendsPasswordAndFilesInPlaintextAllow);
  }
  return ok();
}

Result<void> check_ftp_folder_path(std::string_view folder) {
  bool valid = !folder.empty() && folder.front() == '/' && folder.find('\\') == std::string_view::npos &&
               !has_line_break_or_nul(folder);
  // Walks the components between slashes: "/a/../b" yields "", "a" and then "..", which fails,
  // while a name such as "..a" passes. After the last component, end is the size, so start becomes
  // size + 1 and the loop ends.
  for (std::size_t start = 0; valid && start <= folder.size();) {
    const std::size_t end = std::min(folder.find('/', start), folder.size());
    if (folder.substr(start, end - start) == "..") valid = false;
    start = end + 1;
  }
  if (!valid) return Error(texts::kFtpFolderMustUseAbsolutePathWithout);
  return ok();
}

Result<void> validate_ftp_source(const SourceConfig& settings) {
  // Capping at 1000 keeps a huge unsigned count from turning negative in the signed cast, and 1000
  // is still far above the limit of 16.
  TRY(snapshot::validate_parallel_downloads(
      static_cast<std::int64_t>(std::min<std::uint64_t>(settings.parallel_downloads, 1000))));
  TRY(check_ftp_settings(settings));
  return check_ftp_folder_path(settings.root);
}

Result<void> check_ftp_password(std::string_view password) {
  if (has_line_break_or_nul(password)) return Error(texts::kFtpPasswordCannotContainLineBreaks);
  return ok();
}

}  // namespace moor::ftp
