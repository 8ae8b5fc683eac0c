/*
 * Runs two tables, one of link texts resolved against a fixed base page and one of URLs with
 * content types mapped to file extensions. Both compare plain strings, so a new edge case is one
 * more row.
 */
#include <gtest/gtest.h>

#include <string>

#include "moor-core/web/scope/url_rules.h"

namespace moor::web {
namespace {

// For literals known to parse; MUST takes the value out of the Result.
Url url(std::string_view text) { return MUST(Url::parse(text)); }

TEST(ResolveLink, Table) {
  // The base has a query of its own, which shows that a "?..." link replaces it but keeps the
  // path.
  const Url base = url("https://example.org/dir/page.html?x=1");
  struct Case {
    const char* link;
    const char* resolved;  // empty: none
  };
  // "UTM_source" stays because the prefix test is case-sensitive, while "utm%5Fsource" goes
  // because names are decoded first. "%7e+b" and the bare "?" must come back unchanged, as no
  // parameter was dropped there.
  const Case cases[] = {
      {" \t\xE2\x80\x83 ", ""},
      {"#top", ""},
      {"  #top", ""},
      {"other.html#part", "https://example.org/dir/other.html"},
      {"mailto:a@example.org", ""},
      {"tel:+123", ""},
      {"javascript:void(0)", ""},
      {"data:text/plain,x", ""},
      {"ftp://example.org/", ""},
      {"https://user@example.org/", ""},
      {"https://:pw@example.org/", ""},
      {"http://[::1", ""},
      {"?utm_source=a&keep=1&gclid=2", "https://example.org/dir/page.html?keep=1"},
      {"/x?fbclid=1", "https://example.org/x"},
      {"/x?UTM_source=1", "https://example.org/x?UTM_source=1"},
      {"/x?utm%5Fsource=1&a=b", "https://example.org/x?a=b"},
      {"/x?a=1&&b=2", "https://example.org/x?a=1&&b=2"},
      {"/x?a=1&&utm_x=2", "https://example.org/x?a=1&"},
      {"/x?a=%7e+b", "https://example.org/x?a=%7e+b"},
      {"/x?", "https://example.org/x?"},
      {"//cdn.example.net/a.png", "https://cdn.example.net/a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::optional<Url> resolved = resolve_link(base, c.link);
    // A refused link becomes an empty string, which no resolved URL can equal.
    EXPECT_EQ(resolved ? resolved->href() : "", c.resolved);
  }
}

TEST(OfflineExtension, Table) {
  struct Case {
    const char* url;
    const char* type;
    // Whether the request carried its own headers.
    bool headers;
    const char* extension;
  };
  // The paired rows change this flag alone: "data" as JSON gives "bin" without headers and "json"
  // with them. "abcdefghi" has nine letters, one over the limit, and "tar-gz" fails on the hyphen.
  // "/a/.." is reduced to "/" by the URL parser, which leaves no file name, so the font type
  // decides.
  const Case cases[] = {
      {"https://e.org/logo.PNG", "image/png", false, "png"},
      {"https://e.org/photo", "image/jpeg", false, "jpg"},
      {"https://e.org/data", "application/json", false, "bin"},
      {"https://e.org/data", "application/json", true, "json"},
      {"https://e.org/v1.2/", "text/plain", false, "2"},
      {"https://e.org/.hidden", "text/plain", false, "bin"},
      {"https://e.org/a.abcdefghi", "text/plain", false, "bin"},
      {"https://e.org/a.tar-gz", "text/plain", false, "bin"},
      {"https://e.org/index.php", "text/html; charset=utf-8", false, "html"},
      {"https://e.org/x.txt", "TEXT/CSS", true, "css"},
      {"https://e.org/i.webp", "image/avif", false, "webp"},
      {"https://e.org/i.webp", "image/avif", true, "avif"},
      {"https://e.org/i", "image/avif", false, "bin"},
      {"https://e.org/a/..", "font/woff2", false, "woff2"},
      {"https://e.org/s.mjs", " Text/JavaScript ;x", true, "js"},
      {"https://e.org/s.mjs", "text/x-unknown", true, "mjs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.type);
    EXPECT_EQ(offline_extension(url(c.url), c.type, c.headers), c.extension);
  }
}

}  // namespace
}  // namespace moor::web
