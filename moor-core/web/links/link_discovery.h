#pragma once

// The references in one saved page or style sheet that the crawl may follow,
// with the base URL they resolve against. Discovery neither resolves, filters
// nor deduplicates: each link is the attribute value or CSS text as written
// (character references already decoded), in document order.
//
// Pure functions; any thread. Never fail.

#include <string>
#include <string_view>
#include <vector>

#include "moor-core/url/url.h"
#include "moor-core/web/links/html_document.h"

namespace moor::web {

struct DiscoveredLink {
  std::string url;
  // Only the href of an "a" element.
  bool page = false;
  // Where the link stands in the scanned text: the attribute value (without
  // quotes) that holds it, or for a style sheet and a style element's text
  // the reference itself; empty when the parser made the value up. Later
  // rewrites splice the original bytes at these spans.
  SourceSpan span;
};

struct DiscoveredLinks {
  Url base;
  std::vector<DiscoveredLink> links;
};

// By content type: CSS (tested first) gives every reference of the style
// sheet against the page URL; HTML gives the references of the elements
// a[href], link[href] with rel icon, preload, stylesheet or apple-touch-icon,
// and src, poster, srcset, style attributes and style elements, against the
// target of the first base[href] when it resolves; anything else gives none.
[[nodiscard]] DiscoveredLinks extract_links(std::string_view text, const Url& page_url,
                                            std::string_view content_type);

}  // namespace moor::web
