// Link discovery, body decoding and script detection over arbitrary bytes:
// none may crash, and every span must lie inside the scanned text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/links/link_discovery.h"
#include "moor-core/web/links/page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const moor::Url page = MUST(moor::Url::parse("https://example.org/dir/page.html"));
  std::string text = moor::web::decode_body(bytes, "text/html");
  for (std::string_view type : {"text/html", "text/css"}) {
    moor::web::DiscoveredLinks found = moor::web::extract_links(text, page, type);
    for (const moor::web::DiscoveredLink& link : found.links) {
      if (link.span.begin > link.span.end || link.span.end > text.size()) std::abort();
    }
  }
  (void)moor::web::page_has_scripts(text);
  return 0;
}
