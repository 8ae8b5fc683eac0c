/*
 * Sends HTTP requests through libcurl and hands each response to a coroutine piece by piece.
 * HttpClient::send turns a request into a transfer, starts it and returns once the headers are in;
 * the caller then pulls the body with next_chunk until it yields an empty optional. Both share one
 * HttpExchange, which moves from send into the response, so the deadline given to send also limits
 * the reading of the body.
 */
#include "moor-core/web/download/http_client.h"

#include <algorithm>

#include "moor-core/curl/curl_transfer.h"
#include "moor-core/web/download/proxy_settings.h"

namespace moor::web {

namespace asio = boost::asio;

namespace {

// Bytes kept waiting for the consumer before the connection is paused.
constexpr std::size_t kPauseThreshold = 256 * 1024;

// Folds only A to Z, independent of the locale. The four-iterator form of std::equal returns false
// for different lengths instead of reading past the shorter text.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

void HttpRequest::set_header(std::string_view name, std::string_view value, bool sensitive) {
  (void)sensitive;  // every value is kept in a wiping buffer
  // Removing earlier entries first keeps at most one header per name, whatever its case: setting
  // "accept" replaces "Accept".
  std::erase_if(m_headers, [name](const auto& h) { return ascii_iequal(h.first, name); });
  m_headers.emplace_back(std::string(name), SecretBuffer(value));
}

const SecretBuffer* HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : m_headers) {
    if (ascii_iequal(n, name)) return &v;
  }
  return nullptr;
}

// One request and its response: the transfer and the limits of its waits.
struct HttpExchange {
  std::unique_ptr<curl::CurlTransfer> transfer;
  MonotonicInstant deadline;
  std::chrono::milliseconds read_timeout{30000};

  // Waits for a change, the deadline or the read time-out.
  asio::awaitable<curl::CurlTransfer::Wait> wait() {
    // The deadline is fixed while the read time-out restarts at every change. With a deadline at
    // 60 s and a 30 s time-out, a last change at 10 s ends the wait at 40 s, one at 50 s ends it
    // at 60 s.
    return transfer->wait(std::min(deadline, transfer->last_change() + read_timeout));
  }

  [[nodiscard]] Error timed_out() const {
    return curl::curl_timeout_error(monotonic_now() >= deadline ? "the request's time limit passed"
                                                                : "no data for 30 s");
  }
};

HttpResponse::HttpResponse(std::unique_ptr<HttpExchange> exchange) : m_exchange(std::move(exchange)) {}

HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return static_cast<std::uint16_t>(m_exchange->transfer->status()); }

const std::vector<std::pair<std::string, std::string>>& HttpResponse::headers() const {
  return m_exchange->transfer->headers();
}

// Compares exactly, so both the stored names and the argument must be lower-case. Gives the first
// match; the pointer is valid only as long as the header list.
const std::string* find_header(const HeaderFields& headers, std::string_view lower_name) {
  for (const auto& [n, v] : headers) {
    if (n == lower_name) return &v;
  }
  return nullptr;
}

std::optional<std::uint64_t> declared_content_length(const HeaderFields& headers) {
  const std::string* value = find_header(headers, "content-length");
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
  // cannot overflow. A longer value counts as undeclared.
  if (value == nullptr || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    // A sign, space or comma makes the whole value unusable; "12, 12" gives no length rather than
    // 12.
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

const std::string* HttpResponse::header(std::string_view lower_name) const {
  return m_exchange->transfer->header(lower_name);
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  return declared_content_length(m_exchange->transfer->headers());
}

asio::awaitable<Result<std::optional<std::string>>> HttpResponse::next_chunk() {
  HttpExchange& x = *m_exchange;
  for (;;) {
    // Waiting bytes are handed out before the end is looked at, so a transfer that fails midway
    // still delivers what arrived, and its error comes on a later call.
    if (x.transfer->has_body()) co_return std::optional<std::string>(x.transfer->take_body());
    if (x.transfer->finished()) {
      if (std::optional<Error> failed = x.transfer->failure()) co_return std::move(*failed);
      co_return std::optional<std::string>();
    }
    const curl::CurlTransfer::Wait w = co_await x.wait();
    if (w == curl::CurlTransfer::Wait::TimedOut) co_return x.timed_out();
    if (w == curl::CurlTransfer::Wait::Aborted) co_return Error::cancelled();
  }
}

Result<std::unique_ptr<HttpClient>> HttpClient::create(asio::any_io_executor executor, HttpClientSettings settings) {
  std::unique_ptr<curl::CurlMulti> multi = TRY(curl::CurlMulti::create(std::move(executor)));
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(multi), std::move(settings)));
}

HttpClient::HttpClient(std::unique_ptr<curl::CurlMulti> multi, HttpClientSettings settings)
    : m_multi(std::move(multi)), m_settings(std::move(settings)) {}

HttpClient::~HttpClient() = default;

asio::awaitable<Result<std::unique_ptr<HttpResponse>>> HttpClient::send(const HttpRequest& request,
                                                                        MonotonicInstant deadline) {
  curl::CurlRequest curl_request;
  curl_request.url = request.url().href();
  curl_request.protocols = "http,https";
  curl_request.user_agent = std::string(kUserAgent);
  curl_request.connect_timeout = m_settings.connect_timeout;
  curl_request.ca_file = m_settings.ca_file;
  ProxyChoice proxy = proxy_for(request.url());
  curl_request.proxy = curl::CurlRequest::Proxy{std::move(proxy.proxy), std::move(proxy.no_proxy)};
  for (const auto& [name, value] : request.headers()) {
    // "Name;" is libcurl's way to send a header with an empty value.
    SecretBuffer line(name);
    // A bare "Name:" would instead tell libcurl to drop its own header of that name.
    if (value.empty()) {
      line.append(";");
    } else {
      line.append(": ");
      line.append(value.view());
    }
    curl_request.header_lines.push_back(std::move(line));
  }
  auto x = std::make_unique<HttpExchange>();
  Result<std::unique_ptr<curl::CurlTransfer>> made =
      curl::CurlTransfer::create(curl_request, curl::CurlTransfer::BodyMode{true, kPauseThreshold});
  if (!made) co_return std::move(made).error();
  x->transfer = std::move(*made);
  x->deadline = deadline;
  x->read_timeout = m_settings.read_timeout;
  // The transfer already belongs to the heap-allocated exchange here, so handing the exchange to
  // the response later does not change the address of the running transfer.
  if (Result<void> started = m_multi->start(*x->transfer); !started) co_return std::move(started).error();
  for (;;) {
    // Checked before finished(): a short response may be complete already, and a failure after the
    // headers is left for next_chunk to report.
    if (x->transfer->headers_done()) co_return std::unique_ptr<HttpResponse>(new HttpResponse(std::move(x)));
    if (x->transfer->finished()) co_return x->transfer->failure_without_response();
    const curl::CurlTransfer::Wait w = co_await x->wait();
    // Leaving here destroys the exchange and the transfer it owns.
    if (w == curl::CurlTransfer::Wait::TimedOut) co_return x->timed_out();
    if (w == curl::CurlTransfer::Wait::Aborted) co_return Error::cancelled();
  }
}

}  // namespace moor::web
