#pragma once

// The crawl's HTTP client: libcurl's multi interface driven from the job's
// single-threaded Asio runtime. libcurl says which sockets to watch and when
// to wake it (its socket and timer callbacks); the runtime's reactor does the
// waiting, so many requests of one batch run interleaved on the job thread.
//
// Every request is a GET with the user agent "QuillMoor/0.2.7". The client
// never follows redirects (a 3xx reaches the caller with its Location), never
// adds a Referer, asks for no compression and decodes none (bodies arrive as
// the server sent them), keeps no cookies, speaks HTTP/1.1 and HTTP/2 (when
// the server offers it in the TLS handshake), verifies certificates against
// the system trust store, and takes proxies only from the environment
// (proxy_settings.h). Connect (TCP and TLS) within 10 s; at most 30 s waiting
// for the response head or the next piece of body; the caller's deadline
// bounds the whole exchange.
//
// Threads: the thread that runs the io_context, only. Waits end when the
// exchange changes, at a deadline, or when the surrounding operation is
// cancelled through Asio's cancellation slot (race_with_cancellation); a
// request or response dropped at any point leaves the multi handle, closing
// its connection.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/url/url.h"

namespace moor::curl {
class CurlMulti;
}  // namespace moor::curl

namespace moor::web {

inline constexpr std::string_view kUserAgent = "QuillMoor/0.2.7";

// A response's header fields in order: names in ASCII lower case, values as
// sent (surrounding blanks trimmed), which may hold any bytes.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The first value of a header (name in lower case), or null.
[[nodiscard]] const std::string* find_header(const HeaderFields& headers, std::string_view lower_name);
// The body length declared by Content-Length (first value, digits only).
[[nodiscard]] std::optional<std::uint64_t> declared_content_length(const HeaderFields& headers);

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds read_timeout{30000};
  // A PEM file of trusted CAs instead of the system store (tests' own CA).
  std::optional<std::filesystem::path> ca_file;
};

// One GET request. Header values set as sensitive live in wiping buffers and
// are wiped again inside libcurl's copy when the request ends.
class HttpRequest {
 public:
  explicit HttpRequest(Url url) : m_url(std::move(url)) {}

  [[nodiscard]] const Url& url() const { return m_url; }
  // Sets a header, replacing every earlier value of that name (ASCII case
  // ignored). The value is handed to libcurl as it stands.
  void set_header(std::string_view name, std::string_view value, bool sensitive = false);
  // The value of a header, or null.
  [[nodiscard]] const SecretBuffer* header(std::string_view name) const;
  [[nodiscard]] const std::vector<std::pair<std::string, SecretBuffer>>& headers() const { return m_headers; }

 private:
  Url m_url;
  std::vector<std::pair<std::string, SecretBuffer>> m_headers;
};

class HttpClient;
struct HttpExchange;

// The final response of one request: its status and header block, and its
// body, taken piece by piece.
class HttpResponse {
 public:
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  [[nodiscard]] std::uint16_t status() const;
  // The header fields in order: names in ASCII lower case, values as sent
  // (surrounding blanks trimmed), which may hold any bytes.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& headers() const;
  // The first value of a header (name in lower case), or null.
  [[nodiscard]] const std::string* header(std::string_view lower_name) const;
  // The body length declared by Content-Length (first value, digits only).
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;

  // The next piece of the body, or nothing at its end. Failures: libcurl's
  // error (kind Curl; a body that broke off is CURLE_PARTIAL_FILE or
  // CURLE_RECV_ERROR), CURLE_OPERATION_TIMEDOUT when the deadline or the
  // read time-out passes. Never call it again after an error or the end.
  boost::asio::awaitable<Result<std::optional<std::string>>> next_chunk();

 private:
  friend class HttpClient;
  explicit HttpResponse(std::unique_ptr<HttpExchange> exchange);
  std::unique_ptr<HttpExchange> m_exchange;
};

class HttpClient {
 public:
  // Failure: libcurl cannot make its multi handle.
  static Result<std::unique_ptr<HttpClient>> create(boost::asio::any_io_executor executor,
                                                    HttpClientSettings settings = {});
  // Every response must have been dropped before.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and completes when the final response head has
  // arrived (interim 1xx answers are skipped). `deadline` bounds the whole
  // exchange, body included. Failures: libcurl's error (kind Curl: connect,
  // TLS, protocol), CURLE_OPERATION_TIMEDOUT at a deadline. Not raced with
  // cancellation itself: callers wrap it in race_with_cancellation.
  boost::asio::awaitable<Result<std::unique_ptr<HttpResponse>>> send(const HttpRequest& request,
                                                                     MonotonicInstant deadline);

 private:
  explicit HttpClient(std::unique_ptr<curl::CurlMulti> multi, HttpClientSettings settings);

  std::unique_ptr<curl::CurlMulti> m_multi;
  HttpClientSettings m_settings;
};

}  // namespace moor::web
