#pragma once

#include <curl/curl.h>

#include <string_view>

#include "moor-core/base/error.h"

namespace moor::curl {

// The one conversion of libcurl's codes: kind Curl, the CURLcode as CodeLibrary::Curl code,
// libcurl's text and, when there is one, its detail message in parentheses;
// transient when is_transient_curl_code says so.
[[nodiscard]] Error curl_error(CURLcode code, std::string_view detail = {});

// libcurl's time-outs, failures to connect (TCP connect, TLS handshake) and
// failures while reading a response body. A failed name lookup is final: the
// resolver already had its own attempts, and a name that does not resolve
// now will not in four seconds.
[[nodiscard]] bool is_transient_curl_code(CURLcode code);

}  // namespace moor::curl
