/*
 * Turns the text of a link into a URL the crawl can fetch and picks the extension for a saved
 * resource. resolve_link parses against the base page, refuses what cannot be fetched, then
 * removes the fragment and tracking parameters, so links that differ only in those end up with the
 * same href. offline_extension lets the content type settle HTML and CSS, then weighs the URL's
 * own extension against a table of media types. The request headers decide which of those two goes
 * first.
 */
#include "moor-core/web/scope/url_rules.h"

#include <array>
#include <vector>

#include "moor-core/url/percent_encoding.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// The name of one query piece, decoded as application/x-www-form-urlencoded.
std::string decoded_name(std::string_view piece) {
  std::string name(piece.substr(0, piece.find('=')));
  // Plus signs are replaced before percent decoding, so an encoded plus, "%2B", stays a plus.
  for (char& c : name) {
    if (c == '+') c = ' ';
  }
  return url::percent_decode(name);
}

// The query without tracking parameters, or nothing when it has none.
std::optional<std::string> strip_tracking(std::string_view query) {
  std::string kept;
  bool dropped = false;
  bool first = true;
  std::size_t start = 0;
  // Empty pieces are kept with their separators: "a=1&&utm_x=2" splits into "a=1", "" and
  // "utm_x=2", loses the last and gives "a=1&".
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (!piece.empty() && is_tracking_parameter(decoded_name(piece))) {
      dropped = true;
    } else {
      // A flag is used because an empty `kept` does not mean that no piece was kept: "&a=1" starts
      // with an empty piece whose "&" must be written.
      if (!first) kept += '&';
      kept += piece;
      first = false;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  // Nothing dropped and nothing left are different answers: the first leaves the query untouched,
  // the second is an empty string.
  if (!dropped) return std::nullopt;
  return kept;
}

struct MediaExtension {
  std::string_view media;
  std::string_view extension;
  // Set for types that count only when the request carried its own headers.
  bool needs_headers;
};

constexpr std::array<MediaExtension, 12> kMediaExtensions{{
    {"image/png", "png", false},
    {"image/gif", "gif", false},
    {"image/jpeg", "jpg", false},
    {"image/webp", "webp", false},
    {"image/avif", "avif", true},
    {"image/apng", "apng", true},
    {"image/svg+xml", "svg", false},
    {"font/woff", "woff", false},
    {"font/woff2", "woff2", false},
    {"text/javascript", "js", false},
    {"application/javascript", "js", false},
    {"application/json", "json", true},
}};

// The lower-case extension of the URL path's file name when it counts.
std::optional<std::string> url_extension(const Url& url) {
  std::string_view path = url.path();
  std::string_view name;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // The last segment that is neither empty nor "." is the name, so "/v1.2/" gives "v1.2" and the
    // extension "2".
    if (!segment.empty() && segment != ".") name = segment;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden name, not an extension: ".hidden" has none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return std::nullopt;
  std::string out;
  for (char c : ext) {
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'z';
    bool upper = c >= 'A' && c <= 'Z';
    if (!digit && !lower && !upper) return std::nullopt;
    out += upper ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

bool is_tracking_parameter(std::string_view name) {
  return name.starts_with("utm_") || name == "gclid" || name == "fbclid";
}

std::optional<Url> resolve_link(const Url& base, std::string_view link) {
  link = trim_space(link);
  // Both would resolve to the base page itself, so they are turned away before parsing.
  if (link.empty() || link.front() == '#') return std::nullopt;
  Result<Url> parsed = Url::parse(link, base);
  if (!parsed) return std::nullopt;
  Url url = std::move(*parsed);
  // Tested after resolving, so a scheme taken over from the base is checked as well.
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  if (url.has_credentials()) return std::nullopt;
  url.set_fragment(std::nullopt);
  if (auto query = url.query()) {
    if (auto stripped = strip_tracking(*query)) {
      // Setting an empty query would leave a bare "?" behind.
      if (stripped->empty()) {
        url.set_query(std::nullopt);
      } else {
        url.set_query(*stripped);
      }
    }
  }
  return url;
}

std::string offline_extension(const Url& final_url, std::string_view content_type, bool has_request_headers) {
  if (is_html_content_type(content_type)) return "html";
  if (is_css_content_type(content_type)) return "css";
  std::optional<std::string> from_url = url_extension(final_url);
  // Without own headers the URL's extension wins: "i.webp" served as image/avif stays "webp". With
  // them the table goes first and gives "avif".
  if (!has_request_headers && from_url) return *from_url;
  std::string media = media_type_lower(content_type);
  for (const MediaExtension& row : kMediaExtensions) {
    if (row.media == media && (!row.needs_headers || has_request_headers)) return std::string(row.extension);
  }
  return from_url ? *from_url : "bin";
}

}  // namespace moor::web
