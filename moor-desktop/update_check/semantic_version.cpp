/*
 * Parses, prints and orders semantic versions. SemanticVersion::parse cuts numbers, dots and
 * identifier lists off the front of one string_view, and each step passes a Part along so that an
 * error can name the piece it concerns. Pre-release and build metadata are stored as unsplit text;
 * only the ordering takes them apart, identifier by identifier. Numeric identifiers are compared
 * as digit strings and never converted, so their length has no limit, unlike the three main
 * numbers, which must fit 64 bits.
 */
#include "moor-desktop/update_check/semantic_version.h"

#include <fmt/format.h>

#include <algorithm>

namespace moor::desktop {
namespace {

enum class Part : std::uint8_t { Major, Minor, Patch, Pre, Build };

std::string_view part_name(Part part) {
  switch (part) {
    case Part::Major: return "major version number";
    case Part::Minor: return "minor version number";
    case Part::Patch: return "patch version number";
    case Part::Pre: return "pre-release identifier";
    case Part::Build: return "build metadata";
  }
  return {};
}

moor::Error parse_error(std::string message) {
  return moor::Error(moor::ErrorKind::InvalidInput, std::move(message));
}

// The first character of `text` (one UTF-8 sequence, or one byte when it is
// not valid), quoted with escapes for control characters.
std::string quoted_first_char(std::string_view text) {
  // Needs non-empty text; the callers handle the end of input before they come here.
  const auto byte = static_cast<unsigned char>(text.front());
  std::size_t length = 1;
  if (byte >= 0xF0 && byte <= 0xF4) {
    length = 4;
  } else if (byte >= 0xE0) {
    length = 3;
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    length = 2;
  }
  // A sequence cut short by the end of the text is shown as its first byte alone.
  if (length > text.size()) length = 1;
  for (std::size_t i = 1; i < length; ++i) {
    // A byte that is no continuation byte resets the length to 1, which also ends the loop.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) length = 1;
  }
  if (length > 1) return "'" + std::string(text.substr(0, length)) + "'";
  switch (byte) {
    case '\0': return "'\\0'";
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (byte < 0x20 || byte >= 0x7F) return fmt::format("'\\u{{{:x}}}'", byte);
  return std::string("'") + static_cast<char>(byte) + "'";
}

moor::Error unexpected_char(Part part, std::string_view rest) {
  return parse_error(
      fmt::format("unexpected character {} while parsing {}", quoted_first_char(rest), part_name(part)));
}
moor::Error unexpected_char_after(Part part, std::string_view rest) {
  return parse_error(fmt::format("unexpected character {} after {}", quoted_first_char(rest), part_name(part)));
}
moor::Error unexpected_end(Part part) {
  return parse_error(fmt::format("unexpected end of input while parsing {}", part_name(part)));
}
moor::Error empty_segment(Part part) {
  return parse_error(fmt::format("empty identifier segment in {}", part_name(part)));
}
moor::Error leading_zero(Part part) {
  return parse_error(fmt::format("invalid leading zero in {}", part_name(part)));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without leading zeros at the front of `text`, taken off it.
moor::Result<std::uint64_t> take_number(std::string_view& text, Part part) {
  std::uint64_t value = 0;
  std::size_t length = 0;
  while (length < text.size() && is_digit(text[length])) {
    // A value still 0 after a digit means that digit was a zero, so "0" passes while "01" and "00"
    // fail at their second digit.
    if (value == 0 && length > 0) return leading_zero(part);
    const auto digit = static_cast<std::uint64_t>(text[length] - '0');
    // The bound is rearranged so that the check itself cannot overflow. With value
    // 1844674407370955161, digit 5 still fits and gives UINT64_MAX; digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return parse_error(fmt::format("value of {} exceeds u64::MAX", part_name(part)));
    }
    value = value * 10 + digit;
    ++length;
  }
  // Without a digit nothing has been consumed, so the error can quote the offending character:
  // "1..2" names the second dot, while parsing the minor number.
  if (length == 0) return text.empty() ? unexpected_end(part) : unexpected_char(part, text);
  text.remove_prefix(length);
  return value;
}

moor::Result<void> take_dot(std::string_view& text, Part part) {
  if (text.empty()) return unexpected_end(part);
  // "1x.2" stops here with 'x' after the major number; "1" alone ends above, as an unexpected end.
  if (text.front() != '.') return unexpected_char_after(part, text);
  text.remove_prefix(1);
  return {};
}

// Dot-separated non-empty identifiers at the front of `text`, taken off it.
// Numeric pre-release identifiers must not have leading zeros.
moor::Result<std::string> take_identifiers(std::string_view& text, Part part) {
  std::size_t end = 0;
  for (;;) {
    const std::size_t start = end;
    bool has_non_digit = false;
    while (end < text.size() && is_identifier_char(text[end])) {
      has_non_digit = has_non_digit || !is_digit(text[end]);
      ++end;
    }
    // Also reached after a dot with nothing behind it, so "a..b" and "a." fail and no accepted
    // list has an empty identifier.
    if (end == start) return empty_segment(part);
    // "01" is refused, but "0" and "0a" pass. Build metadata skips this check and may hold "007".
    if (part == Part::Pre && !has_non_digit && end - start > 1 && text[start] == '0') return leading_zero(part);
    if (end < text.size() && text[end] == '.') {
      ++end;
      continue;
    }
    break;
  }
  // The result owns its characters, so a parsed version does not depend on the lifetime of the
  // input.
  std::string identifiers(text.substr(0, end));
  text.remove_prefix(end);
  return identifiers;
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Correct only without leading zeros, which the caller strips: more digits then mean a larger
  // number, so "9" ranks below "10". At equal length, byte order is numeric order.
  if (auto c = a.size() <=> b.size(); c != 0) return c;
  return a.compare(b) <=> 0;
}

std::string_view next_identifier(std::string_view& list) {
  // Without a dot, substr takes the whole rest and the list becomes empty, which ends the caller's
  // loop.
  const std::size_t dot = list.find('.');
  std::string_view head = list.substr(0, dot);
  list.remove_prefix(dot == std::string_view::npos ? list.size() : dot + 1);
  return head;
}

// Compares identifier lists; numeric identifiers of build metadata may have
// leading zeros: by value first, then the longer text ranks higher.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const std::string_view x = next_identifier(a);
    const std::string_view y = next_identifier(b);
    const bool x_numeric = all_digits(x);
    const bool y_numeric = all_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (x_numeric && y_numeric) {
      // For an identifier of zeros alone the search finds nothing, and min turns npos into the
      // size: the stripped view is empty and ranks below any other number.
      const std::string_view xv = x.substr(std::min(x.find_first_not_of('0'), x.size()));
      const std::string_view yv = y.substr(std::min(y.find_first_not_of('0'), y.size()));
      c = compare_numeric(xv, yv);
      // "007" and "7" tie by value, then 3 digits against 1 rank "007" higher. Without this step
      // they would order as equal although the defaulted operator== tells them apart.
      if (c == 0) c = x.size() <=> y.size();
    } else if (x_numeric != y_numeric) {
      c = x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      // Byte order puts capitals first: "Beta" ranks below "alpha".
      c = x.compare(y) <=> 0;
    }
    if (c != 0) return c;
  }
  // False orders before true, so the list that ran out first ranks lower: "alpha" is below
  // "alpha.1". Two exhausted lists are equal.
  return !a.empty() <=> !b.empty();
}

}  // namespace

moor::Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.empty()) return parse_error("empty string, expected a semver version");
  SemanticVersion v;
  v.major = TRY(take_number(text, Part::Major));
  TRY(take_dot(text, Part::Major));
  v.minor = TRY(take_number(text, Part::Minor));
  TRY(take_dot(text, Part::Minor));
  v.patch = TRY(take_number(text, Part::Patch));
  // Remembers the last piece read for the trailing-character error: "1.2.3-a$" reports '$' after
  // the pre-release identifier, "1.2.3$" after the patch number.
  Part last = Part::Patch;
  if (text.starts_with('-')) {
    text.remove_prefix(1);
    last = Part::Pre;
    v.pre = TRY(take_identifiers(text, Part::Pre));
  }
  // Tested after the pre-release and independently of it, so "1.0.0+a-b" has no pre-release; its
  // hyphen belongs to the build metadata.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    last = Part::Build;
    v.build = TRY(take_identifiers(text, Part::Build));
  }
  if (!text.empty()) return unexpected_char_after(last, text);
  return v;
}

std::string SemanticVersion::to_string() const {
  std::string s = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Must come before compare_identifiers, which would rank an empty list lowest: 1.0.0-rc has to
  // stay below 1.0.0.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_identifiers(a.build, b.build);
}

}  // namespace moor::desktop
