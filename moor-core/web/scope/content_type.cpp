/*
 * Reduces a Content-Type value to its media type, without parameters, and classifies it ignoring
 * ASCII case.
 */
#include "moor-core/web/scope/content_type.h"

#include "moor-core/web/white_space.h"

namespace moor::web {

std::string_view media_type(std::string_view content_type) {
  // Without a ";" the whole value is kept. The result is a view, so the caller's text must outlive
  // it.
  return trim_space(content_type.substr(0, content_type.find(';')));
}

std::string media_type_lower(std::string_view content_type) {
  std::string out(media_type(content_type));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_html_content_type(std::string_view content_type) {
  std::string_view m = media_type(content_type);
  return equals_ascii_nocase(m, "text/html") || equals_ascii_nocase(m, "application/xhtml+xml");
}

bool is_css_content_type(std::string_view content_type) {
  return equals_ascii_nocase(media_type(content_type), "text/css");
}

}  // namespace moor::web
