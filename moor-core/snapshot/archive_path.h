#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::snapshot {

// The rules that turn a listed name into an archive path (UTF-8, "/"
// separators, no empty, "." or ".." component, no ":", "\" or control
// character), shared by the local, SFTP and FTP listings, the archive writer
// and the reader. Pure functions; any thread. Their refusal texts are English
// in both interface languages.

// The byte index of the first invalid UTF-8 sequence, or none when `bytes` is
// valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] std::optional<std::size_t> utf8_error_index(std::string_view bytes);
// Error "invalid utf-8 sequence from index N" (kind InvalidData) when the bytes
// are not UTF-8.
Result<void> check_utf8(std::string_view bytes);

// A remote or listed name: "Non-UTF-8 filenames are unsupported in MVP" when it
// is not UTF-8; every "\" becomes "/"; then check_portable_path.
Result<std::string> archive_path_from_name(std::string_view name);

// "Unsafe archive path: " + path for an empty, "." or ".." component (so also
// for a leading or doubled slash); then "Filename is not portable: " + path
// for ":", "\" or a control character (below 32, or 127 to 159). The text
// must be UTF-8.
Result<std::string> check_portable_path(std::string_view path);

// check_portable_path, then "Filename is not portable: " + path when a
// component ends with a space or a dot.
Result<std::string> check_remote_entry_path(std::string_view path);

// archive_path_from_name followed by check_remote_entry_path.
Result<std::string> checked_entry_path(std::string_view name);

// A remote folder: 1 to 4096 bytes, starting with "/", no NUL byte; else the
// pair "Choose a folder on the server or enter an absolute path".
Result<std::string> validate_remote_folder(std::string_view folder);

// 1 to 16 parallel downloads, else the pair "Set between 1 and 16 parallel
// downloads".
Result<void> validate_parallel_downloads(std::int64_t parallel_downloads);

}  // namespace moor::snapshot
