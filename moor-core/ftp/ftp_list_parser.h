#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::ftp {

// What a LIST line names. The date of a line is never used: FTP files get
// their time when they are downloaded.
enum class FtpEntryKind { File, Folder, Link };

struct FtpListEntry {
  std::string name;  // a link's own name, without " -> target"
  FtpEntryKind kind = FtpEntryKind::File;
  std::uint64_t size = 0;
};

// The name of a POSIX-style line of a block or character device, named
// pipe, socket or door (type letters b, c, p, s, D), with a size or a device
// pair "8, 0"; none for any other line. It accepts exactly the lines of
//   ^[bcpsD][-rwxsStT]{9}[+@.]?\s+\d+\s+\S+\s+\S+\s+(?:\d+,\s*\d+|\d+)\s+\S+\s+\d{1,2}\s+(?:\d{1,2}:\d{1,2}|\d{4})\s+(.+)$
// but is written by hand: a backtracking regex engine on a 16 KiB line from
// a server could exhaust the stack. Pure; any thread.
[[nodiscard]] std::optional<std::string> match_special_list_line(std::string_view line);

// A Unix long-format line: type "-", "d" or "l", nine permission letters
// (and an optional "+", "@" or "."), link count, owner and group (numeric or
// named; the group may be missing), size, month name, day (zero- or
// space-padded), time or year, one space, the name. Failure: InvalidData
// naming what did not fit.
Result<FtpListEntry> parse_posix_list_line(std::string_view line);

// An MS-DOS-style line: "MM-DD-YY[YY]  HH:MM{AM|PM}  <DIR>|size  name".
Result<FtpListEntry> parse_msdos_list_line(std::string_view line);

// The POSIX parser, then the MS-DOS one; when both fail, the error
// "Not a Unix or MS-DOS listing line: " with the start of the line.
Result<FtpListEntry> parse_list_line(std::string_view line);

}  // namespace moor::ftp
