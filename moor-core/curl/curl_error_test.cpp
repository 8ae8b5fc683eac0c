/*
 * Checks that an error made from a CURLcode keeps its kind, code and retry decision, and that its
 * text is libcurl's message plus an optional detail. The codes are passed in directly, so no
 * network is needed.
 */
#include "moor-core/curl/curl_error.h"

#include <gtest/gtest.h>

#include "moor-core/retry/retry_policy.h"

namespace moor::curl {
namespace {

TEST(CurlErrorTest, ClassifiesCodesWhenMade) {
  struct Case {
    const char* name;
    CURLcode code;
    bool retryable;
  };
  const Case cases[] = {
      {"time-out", CURLE_OPERATION_TIMEDOUT, true},
      {"connect", CURLE_COULDNT_CONNECT, true},
      {"TLS handshake", CURLE_SSL_CONNECT_ERROR, true},
      {"body read", CURLE_RECV_ERROR, true},
      {"partial body", CURLE_PARTIAL_FILE, true},
      {"HTTP/2 framing", CURLE_HTTP2, false},
      {"HTTP/2 stream", CURLE_HTTP2_STREAM, false},
      {"host lookup", CURLE_COULDNT_RESOLVE_HOST, false},
      {"proxy lookup", CURLE_COULDNT_RESOLVE_PROXY, false},
      {"bad certificate", CURLE_PEER_FAILED_VERIFICATION, false},
      {"too many redirects", CURLE_TOO_MANY_REDIRECTS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error error = curl_error(c.code);
    EXPECT_EQ(error.kind(), ErrorKind::Curl);
    EXPECT_EQ(error.code_of(CodeLibrary::Curl), static_cast<long>(c.code));
    // Asks the wrapped error, so a transient flag lost in context() would fail the rows marked
    // true.
    EXPECT_EQ(is_retryable(error.context("Downloading a")), c.retryable);
  }
}

TEST(CurlErrorTest, AddsTheDetailInParentheses) {
  // The default empty detail must not leave empty parentheses. Both expected texts hold libcurl's
  // own wording, so a libcurl that words this code differently fails here.
  EXPECT_EQ(curl_error(CURLE_COULDNT_CONNECT).text(), "Couldn't connect to server");
  EXPECT_EQ(curl_error(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 1").text(),
            "Couldn't connect to server (Failed to connect to 127.0.0.1 port 1)");
}

}  // namespace
}  // namespace moor::curl
