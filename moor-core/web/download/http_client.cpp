#include "moor-core/web/download/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/web/download/http_error.h"
#include "moor-core/web/download/proxy_settings.h"

namespace moor::web {

namespace asio = boost::asio;

namespace {

// Bytes kept waiting for the consumer before the connection is paused.
constexpr std::size_t kPauseThreshold = 256 * 1024;

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// libcurl copies header lines into its own list; they may hold credentials,
// so they are overwritten before the list is freed.
void free_wiped(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) OPENSSL_cleanse(item->data, std::char_traits<char>::length(item->data));
  }
  curl_slist_free_all(list);
}

}  // namespace

void HttpRequest::set_header(std::string_view name, std::string_view value, bool sensitive) {
  (void)sensitive;  // every value is kept in a wiping buffer
  std::erase_if(m_headers, [name](const auto& h) { return ascii_iequal(h.first, name); });
  m_headers.emplace_back(std::string(name), SecretBuffer(value));
}

const SecretBuffer* HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : m_headers) {
    if (ascii_iequal(n, name)) return &v;
  }
  return nullptr;
}

// One request and its response: the easy handle, what arrived so far, and
// the timer a waiting coroutine sleeps on.
struct HttpExchange {
  enum class Wait { Changed, TimedOut, Aborted };

  HttpClient::Multi* multi = nullptr;  // set while the handle is in the multi
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  std::unique_ptr<asio::steady_timer> wake;
  MonotonicInstant deadline;
  MonotonicInstant last_activity;
  std::chrono::milliseconds read_timeout{30000};
  bool changed = false;
  bool headers_done = false;
  std::uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool paused = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  std::string error_buffer = std::string(CURL_ERROR_SIZE, '\0');

  ~HttpExchange();

  void signal() {
    changed = true;
    last_activity = monotonic_now();
    if (wake) wake->cancel();
  }

  [[nodiscard]] std::string detail() const { return std::string(error_buffer.c_str()); }

  // Waits for a change, the deadline or the read time-out.
  asio::awaitable<Wait> wait() {
    if (changed) {
      changed = false;
      co_return Wait::Changed;
    }
    if (!wake) wake = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor);
    const MonotonicInstant until = std::min(deadline, last_activity + read_timeout);
    wake->expires_after(std::max(until - monotonic_now(), MonotonicInstant::duration::zero()));
    auto [ec] = co_await wake->async_wait(asio::as_tuple(asio::use_awaitable));
    if (changed) {
      changed = false;
      co_return Wait::Changed;
    }
    co_return ec ? Wait::Aborted : Wait::TimedOut;
  }

  [[nodiscard]] Error timed_out() const {
    return curl_error(CURLE_OPERATION_TIMEDOUT,
                      monotonic_now() >= deadline ? "the request's time limit passed" : "no data for 30 s");
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self_ptr);
};

struct HttpClient::Multi {
  // One socket libcurl asked to watch, through a duplicate of its descriptor
  // so the reactor never owns (or closes) libcurl's own.
  struct Watch {
    Watch(const asio::any_io_executor& executor, curl_socket_t s, int dup_fd) : socket(s), descriptor(executor, dup_fd) {}
    curl_socket_t socket;
    asio::posix::stream_descriptor descriptor;
    int what = 0;
    bool reading = false;
    bool writing = false;
    bool removed = false;
  };

  Multi(CURLM* m, asio::any_io_executor e) : multi(m), executor(std::move(e)), timer(executor) {}
  ~Multi() {
    curl_multi_cleanup(multi);
    for (auto& [s, watch] : watches) {
      watch->removed = true;
      boost::system::error_code ignored;
      watch->descriptor.close(ignored);
    }
    timer.cancel();
  }

  void remove(HttpExchange& exchange) {
    if (exchange.multi != this) return;
    exchange.multi = nullptr;
    curl_multi_remove_handle(multi, exchange.easy);
  }

  static int on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* self_ptr, void* /*socketp*/) {
    auto* self = static_cast<Multi*>(self_ptr);
    auto found = self->watches.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (found != self->watches.end()) {
        found->second->removed = true;
        boost::system::error_code ignored;
        found->second->descriptor.close(ignored);
        self->watches.erase(found);
      }
      return 0;
    }
    if (found == self->watches.end()) {
      const int dup_fd = fcntl(socket, F_DUPFD_CLOEXEC, 0);
      if (dup_fd < 0) return -1;  // libcurl fails the transfer
      found = self->watches.emplace(socket, std::make_shared<Watch>(self->executor, socket, dup_fd)).first;
    }
    found->second->what = what;
    self->arm(found->second);
    return 0;
  }

  void arm(const std::shared_ptr<Watch>& watch) {
    auto wait_for = [this, &watch](asio::posix::stream_descriptor::wait_type type, bool Watch::*flag, int event) {
      (*watch).*flag = true;
      std::weak_ptr<Watch> weak = watch;
      watch->descriptor.async_wait(type, [this, weak, flag, event](const boost::system::error_code& ec) {
        if (ec) return;  // closed: the multi may be gone
        std::shared_ptr<Watch> w = weak.lock();
        if (!w || w->removed) return;
        (*w).*flag = false;
        socket_action(w->socket, event);
        if (!w->removed) arm(w);
      });
    };
    if ((watch->what & CURL_POLL_IN) != 0 && !watch->reading) {
      wait_for(asio::posix::stream_descriptor::wait_read, &Watch::reading, CURL_CSELECT_IN);
    }
    if ((watch->what & CURL_POLL_OUT) != 0 && !watch->writing) {
      wait_for(asio::posix::stream_descriptor::wait_write, &Watch::writing, CURL_CSELECT_OUT);
    }
  }

  static int on_timer(CURLM* /*multi*/, long timeout_ms, void* self_ptr) {
    auto* self = static_cast<Multi*>(self_ptr);
    if (timeout_ms < 0) {
      self->timer.cancel();
      return 0;
    }
    // Never call back into libcurl from its own callback: even a zero
    // time-out goes through the reactor.
    self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;  // cancelled or re-armed; the multi may be gone
      self->socket_action(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void socket_action(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      char* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      auto* exchange = reinterpret_cast<HttpExchange*>(priv);
      const CURLcode code = msg->data.result;
      remove(*exchange);
      exchange->finished = true;
      exchange->result = code;
      exchange->signal();
    }
  }

  CURLM* multi;
  asio::any_io_executor executor;
  asio::steady_timer timer;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
};

HttpExchange::~HttpExchange() {
  if (multi != nullptr) multi->remove(*this);
  if (easy != nullptr) curl_easy_cleanup(easy);
  free_wiped(request_headers);
}

std::size_t HttpExchange::on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<HttpExchange*>(self_ptr);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx answer came before).
    self->headers.clear();
    return n;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      self->status = static_cast<std::uint16_t>(code);
      self->headers_done = true;
      self->signal();
    }
    return n;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  self->headers.emplace_back(std::move(name), std::string(trim_blanks(line.substr(colon + 1))));
  return n;
}

std::size_t HttpExchange::on_write(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<HttpExchange*>(self_ptr);
  if (self->body.size() >= kPauseThreshold) {
    // libcurl keeps these bytes and hands them over again once resumed.
    self->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  self->body.append(data, size * count);
  self->signal();
  return size * count;
}

HttpResponse::HttpResponse(std::unique_ptr<HttpExchange> exchange) : m_exchange(std::move(exchange)) {}

HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return m_exchange->status; }

const std::vector<std::pair<std::string, std::string>>& HttpResponse::headers() const { return m_exchange->headers; }

const std::string* find_header(const HeaderFields& headers, std::string_view lower_name) {
  for (const auto& [n, v] : headers) {
    if (n == lower_name) return &v;
  }
  return nullptr;
}

std::optional<std::uint64_t> declared_content_length(const HeaderFields& headers) {
  const std::string* value = find_header(headers, "content-length");
  if (value == nullptr || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

const std::string* HttpResponse::header(std::string_view lower_name) const {
  return find_header(m_exchange->headers, lower_name);
}

std::optional<std::uint64_t> HttpResponse::content_length() const { return declared_content_length(m_exchange->headers); }

asio::awaitable<Result<std::optional<std::string>>> HttpResponse::next_chunk() {
  HttpExchange& x = *m_exchange;
  for (;;) {
    if (!x.body.empty()) {
      std::string piece;
      piece.swap(x.body);
      if (x.paused) {
        x.paused = false;
        // May hand over held-back bytes right here, through on_write.
        curl_easy_pause(x.easy, CURLPAUSE_CONT);
      }
      co_return std::optional<std::string>(std::move(piece));
    }
    if (x.finished) {
      if (x.result != CURLE_OK) co_return curl_error(x.result, x.detail());
      co_return std::optional<std::string>();
    }
    const HttpExchange::Wait w = co_await x.wait();
    if (w == HttpExchange::Wait::TimedOut) co_return x.timed_out();
    if (w == HttpExchange::Wait::Aborted) co_return Error::cancelled();
  }
}

Result<std::unique_ptr<HttpClient>> HttpClient::create(asio::any_io_executor executor, HttpClientSettings settings) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not create a multi handle");
  auto m = std::make_unique<Multi>(multi, std::move(executor));
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, m.get());
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, m.get());
  return std::unique_ptr<HttpClient>(new HttpClient(std::move(m), std::move(settings)));
}

HttpClient::HttpClient(std::unique_ptr<Multi> multi, HttpClientSettings settings)
    : m_multi(std::move(multi)), m_settings(std::move(settings)) {}

HttpClient::~HttpClient() = default;

asio::awaitable<Result<std::unique_ptr<HttpResponse>>> HttpClient::send(const HttpRequest& request,
                                                                       MonotonicInstant deadline) {
  auto x = std::make_unique<HttpExchange>();
  x->easy = curl_easy_init();
  if (x->easy == nullptr) co_return Error(ErrorKind::OutOfMemory, "libcurl could not create a transfer");
  x->deadline = deadline;
  x->last_activity = monotonic_now();
  x->read_timeout = m_settings.read_timeout;
  CURL* easy = x->easy;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, x.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpExchange::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, x.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, x.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, x->error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, request.url().href().c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (m_settings.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, m_settings.ca_file->c_str());
  const ProxyChoice proxy = proxy_for(request.url());
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.empty() ? nullptr : proxy.no_proxy.c_str());
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers()) {
    // "Name;" is libcurl's way to send a header with an empty value.
    SecretBuffer line(name);
    if (value.empty()) {
      line.append(";");
    } else {
      line.append(": ");
      line.append(value.view());
    }
    line.push_back('\0');
    curl_slist* next = curl_slist_append(list, line.data());
    if (next == nullptr) {
      free_wiped(list);
      co_return Error(ErrorKind::OutOfMemory, "libcurl could not hold a request header");
    }
    list = next;
  }
  x->request_headers = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  if (CURLMcode code = curl_multi_add_handle(m_multi->multi, easy); code != CURLM_OK) {
    co_return Error(ErrorKind::Curl, curl_multi_strerror(code));
  }
  x->multi = m_multi.get();
  for (;;) {
    if (x->headers_done) {
      x->changed = false;
      co_return std::unique_ptr<HttpResponse>(new HttpResponse(std::move(x)));
    }
    if (x->finished) {
      co_return curl_error(x->result == CURLE_OK ? CURLE_GOT_NOTHING : x->result, x->detail());
    }
    const HttpExchange::Wait w = co_await x->wait();
    if (w == HttpExchange::Wait::TimedOut) co_return x->timed_out();
    if (w == HttpExchange::Wait::Aborted) co_return Error::cancelled();
  }
}

}  // namespace moor::web
