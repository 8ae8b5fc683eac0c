#pragma once

// A fetched body as text, by the charset its Content-Type declares, else (for
// HTML) by the page's first meta charset, else UTF-8; a byte order mark
// overrides both. Labels follow the WHATWG Encoding Standard's label table.
//
// Pure functions; any thread. Never fail: an unknown label gives UTF-8 and
// malformed sequences become U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace moor::web {

// The encoding a label names ("utf-8", "windows-1251", "KOI8-R" …: ASCII
// white space trimmed, case ignored), by its canonical name in the Encoding
// Standard ("UTF-8", "windows-1251"); nothing for an unknown label.
[[nodiscard]] std::string_view encoding_for_label(std::string_view label);

// The value of the first "charset" parameter of a Content-Type value,
// trimmed of white space and then of quotation marks; nothing without one.
[[nodiscard]] std::optional<std::string_view> content_type_charset(std::string_view content_type);

// The body decoded to UTF-8 text.
[[nodiscard]] std::string decode_body(std::string_view body, std::string_view content_type);

}  // namespace moor::web
