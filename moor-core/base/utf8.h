#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moor {

// The length of UTF-8 text in Unicode scalar values, as the password rules
// count it: every byte that does not continue a sequence. Pure.
[[nodiscard]] constexpr std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return n;
}

// Bytes as UTF-8 text: every valid sequence kept, each maximal invalid part
// (a stray byte, or the valid start of a sequence cut short) replaced by one
// U+FFFD, as the Unicode standard recommends. Any thread.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// A name that came from outside (an archive member, a server's listing, a
// manifest, an object key) as it may stand inside a text the user reads:
// every byte kept except that a line feed, carriage return and tab become
// "\n", "\r" and "\t", every other control byte (below 0x20, 0x7F) and every
// byte that is not part of valid UTF-8 becomes "\x" and two lower-case hex
// digits, and a C1 control character (U+0080 to U+009F) becomes "\u{" and its
// two hex digits "}". So a name cannot break a line, move the cursor or
// colour a terminal, and a NUL shows as "\x00" instead of ending the text
// early. Backslashes stay as they are. Any thread.
[[nodiscard]] std::string shown_name(std::string_view name);

}  // namespace moor
