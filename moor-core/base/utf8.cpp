/*
 * Turns arbitrary bytes into valid UTF-8 text. utf8_sequence_at classifies the bytes at one
 * position, and utf8_lossy and shown_name step through their input by the length it returns, which
 * is at least 1, so both loops end.
 */
#include "moor-core/base/utf8.h"

#include <fmt/format.h>

namespace moor {

namespace {

// How many bytes at s[i] belong to one sequence: {length, valid}. An invalid
// sequence's length is its maximal valid prefix (at least 1).
std::pair<std::size_t, bool> utf8_sequence_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  // Only the second byte can have a narrower range: the raised lower bounds after E0 and F0 reject
  // overlong forms, and the lowered upper bound after F4 stops at U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c < 0x80) return {1, true};
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    // Only the good prefix is reported: E2 82 41 gives {2, false}, so 41 is read next as a
    // character of its own.
    if (i + k >= s.size()) return {k, false};
    const unsigned char lo_k = k == 1 ? lo : 0x80;
    const unsigned char hi_k = k == 1 ? hi : 0xBF;
    if (b(i + k) < lo_k || b(i + k) > hi_k) return {k, false};
  }
  return {n, true};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto [n, valid] = utf8_sequence_at(bytes, i);
    if (valid) {
      out.append(bytes.substr(i, n));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += n;
  }
  return out;
}

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto [n, valid] = utf8_sequence_at(name, i);
    const auto lead = static_cast<unsigned char>(name[i]);
    if (!valid) {
      for (std::size_t k = 0; k < n; ++k) out += fmt::format("\\x{:02x}", static_cast<unsigned char>(name[i + k]));
    } else if (lead == '\n') {
      out += "\\n";
    } else if (lead == '\r') {
      out += "\\r";
    } else if (lead == '\t') {
      out += "\\t";
    } else if (lead < 0x20 || lead == 0x7F) {
      out += fmt::format("\\x{:02x}", lead);
    } else if (lead == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080 to U+009F are C2 80 to C2 9F: the second byte is the code point.
      out += fmt::format("\\u{{{:02x}}}", static_cast<unsigned char>(name[i + 1]));
    } else {
      out.append(name.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace moor
