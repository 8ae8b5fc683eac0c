#pragma once

// One sitemap document of the Sitemaps 0.9 protocol: a sitemap index or a URL
// set, gzip-compressed or not, read from a fetched body. Fetching belongs to
// the crawl; this reads what it fetched.
//
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/url/url.h"

namespace moor::web {

inline constexpr std::size_t kSitemapBodyLimit = 2097152;
inline constexpr std::string_view kSitemapNamespace = "http://www.sitemaps.org/schemas/sitemap/0.9";

enum class SitemapKind : unsigned char { Index, UrlSet };

struct SitemapDocument {
  SitemapKind kind = SitemapKind::UrlSet;
  // The loc of each entry that parses with parse_start_url, in document order.
  std::vector<Url> locations;
};

// A body that starts with the gzip magic (1F 8B) inflated, else the body
// itself. Fails with "The response exceeds the resource size limit" beyond
// `limit` inflated bytes, or with the decoder's own text for corrupt data.
[[nodiscard]] Result<std::string> inflate_sitemap_body(std::string_view body, std::size_t limit = kSitemapBodyLimit);

// Inflates, decodes by the content type (decode_body) and parses the XML; a
// document type declaration is refused. Root "sitemapindex" (entries
// "sitemap") or "urlset" (entries "url"), without a namespace or in the
// Sitemaps 0.9 namespace, else "Expected an XML sitemap or sitemap index".
// Entries without a loc, and locs that do not parse, are skipped.
[[nodiscard]] Result<SitemapDocument> read_sitemap_document(std::string_view body, std::string_view content_type);

// The URL texts of the "Sitemap:" lines of a robots.txt, in order (comments
// cut, name compared ignoring ASCII case); not yet parsed.
[[nodiscard]] std::vector<std::string_view> robots_sitemap_lines(std::string_view robots_text);

}  // namespace moor::web
