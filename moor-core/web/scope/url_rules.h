#pragma once

// How a reference found in a page becomes a crawl URL, and which extension a
// saved resource's file gets.
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "moor-core/url/url.h"

namespace moor::web {

// A query parameter whose decoded name begins with "utm_" or is exactly
// "gclid" or "fbclid" (case matters).
[[nodiscard]] bool is_tracking_parameter(std::string_view decoded_name);

// The link text, trimmed of Unicode white space, resolved against `base` by
// the URL Standard, without its fragment and tracking parameters. Nothing for
// an empty text or a bare fragment, a text that does not parse, a scheme other
// than http or https, or a URL with a user name or password. A query without
// tracking parameters stays byte for byte; one of only tracking parameters
// loses its "?" too.
[[nodiscard]] std::optional<Url> resolve_link(const Url& base, std::string_view link);

// The file extension of a saved resource, lower case, without the dot, never
// empty: "html" and "css" by content type; else the URL path's extension (1 to
// 8 ASCII letters or digits); else, or before it when the request carried its
// own headers, the extension of a known image, font or script media type;
// else "bin".
[[nodiscard]] std::string offline_extension(const Url& final_url, std::string_view content_type,
                                            bool has_request_headers);

}  // namespace moor::web
