#pragma once

#include <curl/curl.h>

#include <string_view>

#include "moor-core/base/error.h"

namespace moor::web {

// The one conversion of libcurl's codes for the crawl: kind Curl, code() the
// CURLcode, libcurl's text and, when there is one, its detail in
// parentheses. The retry rule decides on code() (time-outs, connects, body
// reads are transient).
[[nodiscard]] Error curl_error(CURLcode code, std::string_view detail = {});

}  // namespace moor::web
