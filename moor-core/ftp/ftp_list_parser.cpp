/*
 * Scans single lines of an FTP LIST reply by hand and turns them into a name, a kind and a size.
 * The Unix and MS-DOS parsers cut a line into tokens but take the name from the line itself by
 * offset, so blanks inside it survive; the special-file matcher steps a Cursor along the line
 * instead. parse_list_line refuses device, pipe, socket and door lines, so a caller that wants to
 * recognise them has to ask match_special_list_line as well. No state is kept between calls.
 */
#include "moor-core/ftp/ftp_list_parser.h"

#include <array>
#include <charconv>
#include <vector>

namespace moor::ftp {
namespace {

// The whitespace of the C locale, as the listing pattern's \s and \S see it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text is no number, so a token missing at the end of a line fails here. The length is not
// limited: overflow is left to parse_size.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool is_permission(char c) { return std::string_view("-rwxsStT").find(c) != std::string_view::npos; }

// A cursor over the line for the hand-written pattern.
struct Cursor {
  std::string_view line;
  std::size_t at = 0;

  bool spaces() {  // \s+
    const std::size_t start = at;
    while (at < line.size() && is_space(line[at])) ++at;
    return at > start;
  }
  std::string_view token() {  // \S+ (empty when none)
    const std::size_t start = at;
    while (at < line.size() && !is_space(line[at])) ++at;
    return line.substr(start, at - start);
  }
};

struct Token {
  std::string_view text;
  std::size_t end = 0;  // offset just past the token
};

// "a  b" gives {"a", 1} and {"b", 4}. The texts are views into the line, which must outlive them.
// Blanks are skipped before each token, so every pass of the loop moves forward.
std::vector<Token> split_tokens(std::string_view line) {
  std::vector<Token> tokens;
  Cursor cursor{line};
  cursor.spaces();
  while (cursor.at < line.size()) {
    const std::string_view text = cursor.token();
    tokens.push_back(Token{text, cursor.at});
    cursor.spaces();
  }
  return tokens;
}

bool is_month(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return false;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view month : kMonths) {
    if (lower == month) return true;
  }
  return false;
}

// Checks the shape only: "99:99" passes, "1:2:3" does not, because "2:3" is too long for the
// minutes.
bool is_clock_time(std::string_view text) {  // \d{1,2}:\d{1,2}
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hours = text.substr(0, colon);
  const std::string_view minutes = text.substr(colon + 1);
  return hours.size() <= 2 && minutes.size() <= 2 && all_digits(hours) && all_digits(minutes);
}

bool is_time_or_year(std::string_view text) { return is_clock_time(text) || (text.size() == 4 && all_digits(text)); }

Result<std::uint64_t> parse_size(std::string_view text) {
  std::uint64_t value = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "6x" is caught by the end check;
  // 18446744073709551616, one over the maximum, is caught by the error code.
  if (error != std::errc{} || next != text.data() + text.size()) {
    return Error(ErrorKind::InvalidData, "Invalid size in an FTP listing line");
  }
  return value;
}

Error bad_line(std::string_view what) { return Error(ErrorKind::InvalidData, std::string(what)); }

}  // namespace

std::optional<std::string> match_special_list_line(std::string_view line) {
  // Ten characters are needed before line[1] to line[9] can be read.
  if (line.size() < 10 || std::string_view("bcpsD").find(line[0]) == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 1; i < 10; ++i) {
    if (!is_permission(line[i])) return std::nullopt;
  }
  Cursor c{line, 10};
  // Any other eleventh character stays in place and makes the spaces() call below fail.
  if (c.at < line.size() && std::string_view("+@.").find(line[c.at]) != std::string_view::npos) ++c.at;
  if (!c.spaces() || !all_digits(c.token())) return std::nullopt;  // links
  if (!c.spaces() || c.token().empty()) return std::nullopt;       // owner
  if (!c.spaces() || c.token().empty()) return std::nullopt;       // group
  if (!c.spaces()) return std::nullopt;
  // (?:\d+,\s*\d+|\d+): a device pair or a size.
  const std::string_view first = c.token();
  // "8, 0" arrives as two tokens, "8," and "0"; "1,3" is one token and is split at its comma in
  // the branch below.
  if (!first.empty() && first.back() == ',' && all_digits(first.substr(0, first.size() - 1))) {
    c.spaces();  // \s* (none is fine)
    if (!all_digits(c.token())) return std::nullopt;
  } else if (!all_digits(first)) {
    const std::size_t comma = first.find(',');
    if (comma == std::string_view::npos || !all_digits(first.substr(0, comma)) ||
        !all_digits(first.substr(comma + 1))) {
      return std::nullopt;
    }
  }
  if (!c.spaces() || c.token().empty()) return std::nullopt;  // month
  if (!c.spaces()) return std::nullopt;
  const std::string_view day = c.token();
  if (day.size() > 2 || !all_digits(day)) return std::nullopt;
  if (!c.spaces() || !is_time_or_year(c.token())) return std::nullopt;
  const std::size_t gap = c.at;
  if (!c.spaces()) return std::nullopt;
  // \s+(.+)$ with a greedy \s+: the rest after all the blanks, or the last
  // blank itself when nothing follows.
  if (c.at < line.size()) return std::string(line.substr(c.at));
  if (c.at - gap >= 2) return std::string(line.substr(c.at - 1));
  return std::nullopt;
}

Result<FtpListEntry> parse_posix_list_line(std::string_view line) {
  const std::vector<Token> tokens = split_tokens(line);
  // Seven is the count with neither owner nor group: permissions, links, size, month, day, time,
  // name.
  if (tokens.size() < 7) return bad_line("Too few fields for a Unix listing line");
  const std::string_view perms = tokens[0].text;
  if ((perms.size() != 10 && perms.size() != 11) ||
      std::string_view("-dl").find(perms[0]) == std::string_view::npos) {
    return bad_line("No Unix file type and permissions");
  }
  for (std::size_t i = 1; i < 10; ++i) {
    if (std::string_view("-rwxsStTlL").find(perms[i]) == std::string_view::npos) {
      return bad_line("No Unix file type and permissions");
    }
  }
  if (perms.size() == 11 && std::string_view("+@.").find(perms[10]) == std::string_view::npos) {
    return bad_line("No Unix file type and permissions");
  }
  if (!all_digits(tokens[1].text)) return bad_line("No link count in a Unix listing line");
  // The month follows the size; owner and group sit between the link count
  // and the size (some servers leave the group out).
  for (std::size_t m = 3; m <= 5 && m + 3 < tokens.size() + 1; ++m) {
    if (m + 2 >= tokens.size()) break;
    // The month is at index 5 with owner and group, 4 with one of them, 3 with none. One match is
    // not enough: in "1 0 dec 6 Dec 7 12:17" the group "dec" follows a number and precedes a
    // possible day, and only "Dec" in the place of the time rules index 3 out.
    if (!is_month(tokens[m].text) || !all_digits(tokens[m - 1].text)) continue;
    const std::string_view day = tokens[m + 1].text;
    if (day.size() > 2 || !all_digits(day) || !is_time_or_year(tokens[m + 2].text)) continue;
    // Further blanks belong to the name: "12:17  two" names " two".
    const std::size_t name_start = tokens[m + 2].end + 1;  // one blank after the time
    // When the line ends right after the time, name_start is one past its size and substr would
    // throw.
    if (name_start >= line.size()) return bad_line("No name in a Unix listing line");
    FtpListEntry entry;
    entry.size = TRY(parse_size(tokens[m - 1].text));
    std::string_view name = line.substr(name_start);
    if (perms[0] == 'l') {
      entry.kind = FtpEntryKind::Link;
      // Only links are cut; a regular file called "a -> b" keeps its whole name.
      if (const std::size_t arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
    } else {
      entry.kind = perms[0] == 'd' ? FtpEntryKind::Folder : FtpEntryKind::File;
    }
    if (name.empty()) return bad_line("No name in a Unix listing line");
    entry.name = std::string(name);
    return entry;
  }
  return bad_line("No size and date in a Unix listing line");
}

Result<FtpListEntry> parse_msdos_list_line(std::string_view line) {
  const std::vector<Token> tokens = split_tokens(line);
  if (tokens.size() < 4) return bad_line("Too few fields for an MS-DOS listing line");
  const std::string_view date = tokens[0].text;
  // The length is tested first, so the fixed positions exist. "12-17-26" and "12-17-2026" both
  // fit; month and day are not checked for range.
  const bool date_ok = (date.size() == 8 || date.size() == 10) && all_digits(date.substr(0, 2)) && date[2] == '-' &&
                       all_digits(date.substr(3, 2)) && date[5] == '-' && all_digits(date.substr(6));
  if (!date_ok) return bad_line("No MS-DOS date");
  const std::string_view time = tokens[1].text;
  // Six characters are the least, as in "9:05AM"; without the last two, "9:05" must be a clock
  // time.
  if (time.size() < 6 || !is_clock_time(time.substr(0, time.size() - 2))) return bad_line("No MS-DOS time");
  const std::string_view half = time.substr(time.size() - 2);
  if (half != "AM" && half != "PM" && half != "am" && half != "pm") return bad_line("No MS-DOS time");
  FtpListEntry entry;
  if (tokens[2].text == "<DIR>") {
    entry.kind = FtpEntryKind::Folder;
  } else {
    entry.size = TRY(parse_size(tokens[2].text));
  }
  // All blanks before the name are skipped here, unlike in the Unix format; blanks inside or after
  // it stay.
  std::size_t start = tokens[2].end;
  while (start < line.size() && is_space(line[start])) ++start;
  entry.name = std::string(line.substr(start));
  if (entry.name.empty()) return bad_line("No name in an MS-DOS listing line");
  return entry;
}

Result<FtpListEntry> parse_list_line(std::string_view line) {
  if (Result<FtpListEntry> posix = parse_posix_list_line(line)) return posix;
  if (Result<FtpListEntry> msdos = parse_msdos_list_line(line)) return msdos;
  return Error(ErrorKind::InvalidData, "Not a Unix or MS-DOS listing line: " + std::string(line.substr(0, 200)));
}

}  // namespace moor::ftp
