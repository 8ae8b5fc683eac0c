#pragma once

// Content-Type tests of the crawl. The media type is the text before the first
// ";" with white space trimmed; comparisons ignore ASCII case.
//
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace moor::web {

// The media type of a Content-Type value as written (a view into `content_type`).
[[nodiscard]] std::string_view media_type(std::string_view content_type);
// The media type in ASCII lower case.
[[nodiscard]] std::string media_type_lower(std::string_view content_type);
// "text/html" or "application/xhtml+xml".
[[nodiscard]] bool is_html_content_type(std::string_view content_type);
// "text/css".
[[nodiscard]] bool is_css_content_type(std::string_view content_type);

}  // namespace moor::web
