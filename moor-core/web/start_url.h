#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/url/url.h"

namespace moor::web {

// A crawl's start URL, and the parser of every URL the crawl takes in from
// outside: Unicode white space is trimmed from both ends, then the text must
// parse as a complete URL on its own
// ("Enter a complete URL such as https://example.com/", with the parser's
// error as cause), with scheme http or https ("Use an HTTP or HTTPS URL") and
// without a user name or password ("Enter a URL without a username or
// password"); texts in the thread's language. The result has a host and no
// fragment (not even an empty one); path and query are untouched. Any thread.
[[nodiscard]] Result<Url> parse_start_url(std::string_view text);

// One configured CDN origin of a crawl: parse_start_url (its errors
// unchanged), then the parsed path must be exactly "/", there must be no
// query (a bare "?" counts) and the text must hold no "#" anywhere, else
// "Enter a CDN scheme and host, with an optional port and no path or query"
// (thread's language). Callers check a list in order and stop at the first
// error. Any thread.
[[nodiscard]] Result<Url> validate_cdn_origin(std::string_view text);

}  // namespace moor::web
