// The hand-written scanners over crawled text: robots.txt rules (parsed and
// asked about a URL built from the same bytes) and the CSS reference scanner.
// Neither may crash or report a reference outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "moor-core/web/links/css_references.h"
#include "moor-core/web/robots/robots_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t split = text.find('\n');
  std::string_view path = split == std::string_view::npos ? text : text.substr(0, split);
  moor::web::RobotsRules rules = moor::web::RobotsRules::parse(text);
  (void)rules.allows_path(path);
  for (const moor::web::CssReference& ref : moor::web::scan_css_references(text)) {
    if (ref.match_begin > ref.value_begin || ref.value_begin > ref.value_end || ref.value_end > ref.match_end ||
        ref.match_end > text.size()) {
      std::abort();
    }
  }
  (void)moor::web::extract_css_links(text);
  return 0;
}
