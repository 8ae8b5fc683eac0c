#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"

namespace moor::ftp {

// The checks of a project's FTP settings. Pure; any thread. Texts are pairs
// in the calling thread's language; all are permanent.

// In this order, the first failure wins: kind "ftp" or "ftps" ("Unknown FTP
// protocol"); host of 1 to 253 bytes without NUL, CR, LF or "/" and a port
// other than 0 ("Enter the FTP server and port"); a username without NUL,
// CR or LF ("Enter the FTP username"); "ftp" only with allow_insecure (the
// plaintext warning).
Result<void> check_ftp_settings(const SourceConfig& settings);

// An absolute folder: non-empty, starting with "/", no "\", NUL, CR or LF,
// no ".." component ("." and empty components are fine). Else "The FTP
// folder must use an absolute path without ..".
Result<void> check_ftp_folder_path(std::string_view folder);

// parallel_downloads 1 to 16 ("Set between 1 and 16 parallel downloads"),
// check_ftp_settings, check_ftp_folder_path on the root. The project checks
// and the source's opening run it before any connection.
Result<void> validate_ftp_source(const SourceConfig& settings);

// The password rule: no CR, LF or NUL ("The FTP password cannot contain line
// breaks").
Result<void> check_ftp_password(std::string_view password);

}  // namespace moor::ftp
