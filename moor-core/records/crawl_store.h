#pragma once

// The JSON files of the crawl store, each named by the request's store key
// and written whole, compact, through a staging file:
//  - "<key>.json": `StoredBody`, the description of a committed body;
//  - "<key>.resume": `Partial`, the resume state of a body being downloaded;
//  - "<key>.rendered": `RenderedPage`, a page captured by the headless browser.
// The bodies themselves ("part", "body") are raw bytes.
//
// Threads: plain values; stateless codecs, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/json/record.h"
#include "moor-core/json/url_codec.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/url/url.h"

namespace moor::crawl {

// The kind of resource the browser asked for, from the DevTools resource
// type (Image, Stylesheet, Font, Media; anything else is Other).
enum class RequestDestination : std::uint8_t { Image, Style, Font, Media, Other };
constexpr auto json_enum(RequestDestination) {
  using D = RequestDestination;
  return json::variants<D>(
      {{D::Image, "Image"}, {D::Style, "Style"}, {D::Font, "Font"}, {D::Media, "Media"}, {D::Other, "Other"}});
}

// A committed body. `etag` and `last_modified` are written as null when
// absent; in the array form only `browser_headers` may be missing.
struct StoredBody {
  Url url;
  std::uint16_t status = 0;
  std::string content_type;
  std::uint64_t bytes = 0;
  std::string sha256;  // lower-case hexadecimal; any text is read
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  bool reused = false;
  // The response header pairs handed to the browser for this URL, in order;
  // a name may repeat.
  std::vector<std::pair<std::string, std::string>> browser_headers;

  friend bool operator==(const StoredBody&, const StoredBody&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using S = StoredBody;
    return record<S>("StoredBody", field("url", &S::url), field("status", &S::status),
                     field("content_type", &S::content_type), field("bytes", &S::bytes), field("sha256", &S::sha256),
                     field("etag", &S::etag), field("last_modified", &S::last_modified), field("reused", &S::reused),
                     field("browser_headers", &S::browser_headers).defaulted());
  }
};

// The resume state of a body being downloaded. It counts only when
// 0 < committed < length and the "part" file holds at least `committed`
// bytes; that test belongs to the store.
struct Partial {
  Url url;
  std::string etag;  // a resumed download must carry the same value
  std::uint64_t length = 0;
  std::uint64_t committed = 0;
  std::string content_type;

  friend bool operator==(const Partial&, const Partial&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<Partial>("Partial", field("url", &Partial::url), field("etag", &Partial::etag),
                           field("length", &Partial::length), field("committed", &Partial::committed),
                           field("content_type", &Partial::content_type));
  }
};

// One request the browser made while rendering; unlike a queue entry, its
// `headers` are required.
struct BrowserRequest {
  Url url;
  RequestHeaders headers;
  RequestDestination destination = RequestDestination::Other;

  friend bool operator==(const BrowserRequest&, const BrowserRequest&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    using B = BrowserRequest;
    return record<B>("BrowserRequest", field("url", &B::url), field("headers", &B::headers),
                     field("destination", &B::destination));
  }
};

struct RenderedPage {
  std::string html;  // as the browser had built it
  std::vector<BrowserRequest> requests;
  bool settled = false;  // came to rest within the capture's time limit

  friend bool operator==(const RenderedPage&, const RenderedPage&) = default;

  static constexpr auto json_record() {
    using namespace json;  // NOLINT
    return record<RenderedPage>("RenderedPage", field("html", &RenderedPage::html),
                                field("requests", &RenderedPage::requests), field("settled", &RenderedPage::settled));
  }
};

// Whole-document readers of the three files; a JsonError (kind Json) on
// failure. What an undecodable file means (deleted, or an error) is the
// store's rule.
Result<StoredBody> decode_stored_body(std::string_view document);
Result<Partial> decode_partial_download(std::string_view document);
Result<RenderedPage> decode_rendered_page(std::string_view document);

// The compact forms. They fail only for a text that is not UTF-8 (kind Json).
Result<std::string> encode_stored_body(const StoredBody& body);
Result<std::string> encode_partial_download(const Partial& partial);
Result<std::string> encode_rendered_page(const RenderedPage& page);

}  // namespace moor::crawl
