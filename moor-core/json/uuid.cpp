/*
 * Makes, reads and writes UUIDs. Parsing picks a form by the length of the text and reads its
 * digits strictly; only when that fails is the text gone through again to word the error. Writing
 * gives the lower-case hyphenated form, which parsing accepts again.
 */
#include "moor-core/json/uuid.h"

#include <fmt/format.h>

#include "moor-core/base/system_random.h"
#include "moor-core/json/reader.h"

namespace moor {
namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads 32 hex digits, skipping hyphens at the given offsets; false on any
// other byte.
bool read_digits(std::string_view s, std::array<std::uint8_t, 16>& out, bool hyphenated) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (s[i] != '-') return false;
      continue;
    }
    const int h = hex(s[i]);
    // The limit on k keeps out[k / 2] inside the 16 bytes. Each byte takes two digits, the high
    // one first: "a" then "b" gives 0x0A, then 0xAB.
    if (h < 0 || k >= 32) return false;
    out[k / 2] = static_cast<std::uint8_t>((out[k / 2] << 4) | h);
    ++k;
  }
  return k == 32;
}

// Why a text is not a UUID, in the parser's words.
std::string failure_reason(std::string_view input) {
  // Checked first because the message for a non-ASCII character cuts it out of the text by the
  // length its first byte implies.
  if (!json::is_valid_utf8(input)) return "non-UTF8 input";
  std::string_view body = input;
  std::size_t offset = 0;
  bool simple = true;
  // The size test also keeps front() and back() from being called on an empty text.
  if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
    body = input.substr(1, input.size() - 2);
    offset = 1;
    simple = false;
  } else if (input.starts_with("urn:uuid:")) {
    body = input.substr(9);
    offset = 9;
    simple = false;
  }
  std::size_t hyphens = 0;
  std::array<std::size_t, 4> bounds{};
  for (std::size_t i = 0; i < body.size();) {
    const auto b = static_cast<unsigned char>(body[i]);
    if (b >= 0x80) {
      std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      // The position counts bytes from one in the whole input, prefix included: a wrong character
      // right after "{" has i 0 and offset 1, so it is reported at 2.
      return fmt::format("invalid character: found `{}` at {}", body.substr(i, len), i + offset + 1);
    }
    if (b == '-') {
      // Only the first four positions fit, but counting goes on so that the message can give the
      // real number of groups.
      if (hyphens < 4) bounds[hyphens] = i;
      ++hyphens;
    } else if (hex(static_cast<char>(b)) < 0) {
      return fmt::format("invalid character: found `{}` at {}", static_cast<char>(b), i + offset + 1);
    }
    ++i;
  }
  // A plain text without hyphens has no groups to blame, so its length is reported. Within braces
  // or after the prefix, the same text is reported as having one group.
  if (hyphens == 0 && simple) return fmt::format("invalid length: found {}", input.size());
  if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);
  static constexpr std::array<std::size_t, 5> kStarts{0, 9, 14, 19, 24};
  static constexpr std::array<std::size_t, 5> kLengths{8, 4, 4, 4, 12};
  std::size_t start = 0;
  for (std::size_t g = 0; g < 4; ++g) {
    const std::size_t len = bounds[g] - start;
    // With the first hyphen at offset 7, the message says group 0 should have 8 characters and has
    // 7.
    if (len != kLengths[g] || bounds[g] != kStarts[g + 1] - 1) {
      return fmt::format("invalid group length in group {}: expected {}, found {}", g, kLengths[g], len);
    }
    start = bounds[g] + 1;
  }
  if (body.size() - start != kLengths[4]) {
    return fmt::format("invalid group length in group 4: expected 12, found {}", body.size() - start);
  }
  return "failed to parse a UUID";
}

}  // namespace

Uuid Uuid::random() {
  std::array<std::uint8_t, 16> b{};
  // A kernel without a generator leaves nothing sound to fall back on: the
  // process ends with the system's error rather than hand out a guessable id.
  MUST(system_random_bytes(b));
  // Sets version 4 in the high half of byte 6 and the variant bits 10 at the top of byte 8,
  // leaving the other 122 bits random. For example 0xAB becomes 0x4B in byte 6, and 0xFF becomes
  // 0xBF in byte 8.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Result<Uuid> Uuid::parse(std::string_view text) {
  std::array<std::uint8_t, 16> b{};
  bool ok = false;
  // The length selects the form before any digit is read, so a text of another length goes
  // straight to the error. Digits without hyphens are accepted only bare, not in braces or after
  // the prefix.
  if (text.size() == 32) {
    ok = read_digits(text, b, false);
  } else if (text.size() == 36) {
    ok = read_digits(text, b, true);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    ok = read_digits(text.substr(1, 36), b, true);
  } else if (text.size() == 45 && text.starts_with("urn:uuid:")) {
    ok = read_digits(text.substr(9), b, true);
  }
  if (ok) return Uuid(b);
  return Error(ErrorKind::InvalidInput, failure_reason(text));
}

std::string Uuid::to_string() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before these bytes land at offsets 8, 13, 18 and 23, where read_digits expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[m_bytes[i] >> 4]);
    s.push_back(kHex[m_bytes[i] & 0xF]);
  }
  return s;
}

}  // namespace moor
