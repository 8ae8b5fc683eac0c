#pragma once

// White space in the Unicode sense (the White_Space property) inside UTF-8
// text: tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000. The crawl trims and splits user settings and crawled references
// by this rule. Bytes that are not valid UTF-8 are never white space.
//
// Pure functions; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace moor::web {

// The byte length of the white-space character at the start of `text`, or 0.
[[nodiscard]] std::size_t leading_space_length(std::string_view text);
// The byte length of the white-space character at the end of `text`, or 0.
[[nodiscard]] std::size_t trailing_space_length(std::string_view text);

// `text` without white space at either end (a view into `text`).
[[nodiscard]] std::string_view trim_space(std::string_view text);
[[nodiscard]] bool contains_space(std::string_view text);
// The non-empty runs between white space, in order.
[[nodiscard]] std::vector<std::string_view> split_at_space(std::string_view text);

// ASCII white space only (tab, line feed, form feed, carriage return, space),
// as HTTP header values and media types use it.
[[nodiscard]] std::string_view trim_ascii_space(std::string_view text);
// Equality ignoring the case of ASCII letters.
[[nodiscard]] bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace moor::web
