/*
 * Runs HTTP exchanges through libcurl's multi-socket interface on a Boost.Asio executor and lets a
 * coroutine wait for their progress. CurlTransfer::create prepares an easy handle and
 * CurlMulti::start adds it; from then on libcurl names the sockets and time-outs to watch through
 * on_socket and on_timer. When one fires, socket_action passes the event to libcurl, which fills
 * the transfer's State through on_header and on_write, and finished transfers leave the multi with
 * their result. Progress reaches wait() through signal(). Neither State has a lock, so callbacks
 * and callers must not run at the same time.
 */
#include "moor-core/curl/curl_transfer.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <algorithm>
#include <map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/crypto/openssl_exit.h"
#include "moor-core/curl/curl_error.h"

namespace moor::curl {

namespace asio = boost::asio;

namespace {

// libcurl copies header lines into its own list; they may hold credentials,
// so they are overwritten before the list is freed.
void free_wiped(curl_slist* list) {
  // The wipe has to come first, since curl_slist_free_all releases the strings as they are. A null
  // list is fine: the loop does not run and libcurl ignores it.
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    if (item->data != nullptr) wipe_memory(item->data, std::char_traits<char>::length(item->data));
  }
  curl_slist_free_all(list);
}

// libcurl has loaded the trusted store into the TLS context; the extra
// certificates join it.
CURLcode add_extra_certificates(CURL* /*easy*/, void* ssl_ctx, void* list) {
  // Only a CURLcode can pass back through libcurl, so the Error's own text is dropped here. The
  // code chosen is not a transient one.
  Result<void> added = static_cast<const crypto::CertificateList*>(list)->add_to_ssl_context(ssl_ctx);
  return added ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Gives the same error, transient flag included, as a time-out that libcurl itself reports,
// without needing a transfer.
Error curl_timeout_error(std::string_view detail) { return curl_error(CURLE_OPERATION_TIMEDOUT, detail); }

// ---------------------------------------------------------------------------
// CurlTransfer

struct CurlTransfer::State {
  // The order matters: the handle must leave the multi before it is cleaned up, and the header
  // list, which libcurl uses without copying, must outlive the handle.
  ~State() {
    remove_from_multi();
    if (easy != nullptr) curl_easy_cleanup(easy);
    free_wiped(request_headers);
  }

  void remove_from_multi();
  Result<void> apply(const CurlRequest& request);

  // The flag is set before the cancel, so a woken wait() can tell progress from a plain
  // cancellation. With nobody waiting, the flag stays set and the next wait() returns at once;
  // several signals in between count as one. Cancelling only queues the waiter, so it never runs
  // inside a libcurl callback.
  void signal() {
    changed = true;
    last_change = monotonic_now();
    if (wake) wake->cancel();
  }

  void finish(CURLcode code) {
    finished = true;
    result = code;
    signal();
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self);

  CURL* easy = nullptr;
  BodyMode mode;
  curl_slist* request_headers = nullptr;
  // Not owning: a transfer that is still added must be destroyed before its CurlMulti, because
  // ~State calls through this pointer.
  CurlMulti::State* multi = nullptr;  // set while added to a multi handle
  std::shared_ptr<const crypto::CertificateList> extra_certificates;
  std::unique_ptr<asio::steady_timer> wake;
  MonotonicInstant last_change = monotonic_now();
  bool changed = false;
  bool response_started = false;
  bool headers_done = false;
  long status = 0;
  HeaderFields headers;
  std::string body;
  bool paused = false;
  bool overflow = false;
  bool finished = false;
  CURLcode result = CURLE_OK;
  // libcurl writes into this storage through a raw pointer, so the string must not be resized or
  // replaced while the handle lives. It starts as zeros and therefore reads as an empty detail
  // until libcurl writes one.
  std::string error_buffer = std::string(CURL_ERROR_SIZE, '\0');
};

// libcurl copies the strings set here, so the request may go away afterwards. The exceptions are
// the header list and the certificate list, which State keeps alive itself.
Result<void> CurlTransfer::State::apply(const CurlRequest& request) {
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  if (request.head) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (!request.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, request.ca_file->c_str());
  if (request.extra_certificates) {
    // libcurl gets only the raw pointer below and uses it during the TLS set-up, long after this
    // call; this shared reference keeps the list alive until then.
    extra_certificates = request.extra_certificates;
    // A cached store would be shared with later handles; each transfer loads its own.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_certificates);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<crypto::CertificateList*>(extra_certificates.get()));
  }
  if (request.proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy->proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY,
                     request.proxy->no_proxy.empty() ? nullptr : request.proxy->no_proxy.c_str());
  }
  if (request.path_as_is) curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  if (request.sigv4) {
    curl_easy_setopt(easy, CURLOPT_AWS_SIGV4, request.sigv4->provider.c_str());
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.sigv4->access_key_id.c_str());
    // libcurl takes a C string and keeps its own copy; ours is wiped here.
    SecretBuffer password(request.sigv4->secret_access_key.view());
    // The buffer's view carries no terminator, and libcurl reads up to the first zero byte.
    password.push_back('\0');
    curl_easy_setopt(easy, CURLOPT_PASSWORD, password.data());
  }
  for (const SecretBuffer& header : request.header_lines) {
    SecretBuffer line(header.view());
    line.push_back('\0');
    curl_slist* next = curl_slist_append(request_headers, line.data());
    if (next == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not hold a request header");
    // Stored after each append, so that if a later one fails, ~State still wipes and frees the
    // lines added so far.
    request_headers = next;
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers);
  return ok();
}

Result<std::unique_ptr<CurlTransfer>> CurlTransfer::create(const CurlRequest& request, BodyMode mode) {
  crypto::keep_openssl_until_exit();
  auto state = std::make_unique<State>();
  state->easy = curl_easy_init();
  if (state->easy == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not create a transfer");
  state->mode = mode;
  CURL* easy = state->easy;
  // socket_action gets its State back from this pointer. The State lives on the heap, so its
  // address holds when the unique_ptr moves into the CurlTransfer.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, state.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state->error_buffer.data());
  // Keeps libcurl from using signals for its time-outs; they act on the whole process and do not
  // mix with threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  TRY(state->apply(request));
  return std::unique_ptr<CurlTransfer>(new CurlTransfer(std::move(state)));
}

CurlTransfer::CurlTransfer(std::unique_ptr<State> state) : m_state(std::move(state)) {}
CurlTransfer::~CurlTransfer() = default;

bool CurlTransfer::response_started() const { return m_state->response_started; }
bool CurlTransfer::headers_done() const { return m_state->headers_done; }
long CurlTransfer::status() const { return m_state->status; }
const HeaderFields& CurlTransfer::headers() const { return m_state->headers; }
bool CurlTransfer::finished() const { return m_state->finished; }
bool CurlTransfer::body_overflow() const { return m_state->overflow; }
bool CurlTransfer::has_body() const { return !m_state->body.empty(); }
MonotonicInstant CurlTransfer::last_change() const { return m_state->last_change; }

// The name must be given in lower case, as on_header stores it. Of repeated headers the first to
// arrive is returned. The pointer lasts only until on_header changes the list again.
const std::string* CurlTransfer::header(std::string_view lower_name) const {
  for (const auto& [name, value] : m_state->headers) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

std::optional<Error> CurlTransfer::failure() const {
  if (!m_state->finished || m_state->result == CURLE_OK) return std::nullopt;
  return curl_error(m_state->result, m_state->error_buffer.c_str());
}

// For a transfer that gave no response. A result of CURLE_OK would read as "No error", so it
// becomes CURLE_GOT_NOTHING, which is not transient.
Error CurlTransfer::failure_without_response() const {
  return curl_error(m_state->result == CURLE_OK ? CURLE_GOT_NOTHING : m_state->result, m_state->error_buffer.c_str());
}

std::string CurlTransfer::take_body() {
  std::string body;
  // The buffer must be empty before the transfer resumes: on_write may run inside curl_easy_pause
  // and would pause again on a full one. For the same reason paused is cleared before that call,
  // not after. Bytes delivered there wait for the next take_body().
  body.swap(m_state->body);
  if (m_state->paused) {
    m_state->paused = false;
    // May deliver the held-back bytes right here, through on_write.
    curl_easy_pause(m_state->easy, CURLPAUSE_CONT);
  }
  return body;
}

// Allows one waiter at a time, since setting the shared timer again cancels a wait already pending
// on it.
asio::awaitable<CurlTransfer::Wait> CurlTransfer::wait(MonotonicInstant deadline) {
  State& s = *m_state;
  if (s.changed) {
    s.changed = false;
    co_return Wait::Changed;
  }
  if (!s.wake) s.wake = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor);
  // The steady clock of the timer and monotonic_now() agree unless a test
  // installed a fake clock; the wait is then measured from the fake's now.
  const auto left = deadline - monotonic_now();
  // A deadline already past gives a wait of zero: 2 s late means left is -2 s and the timer gets
  // 0.
  s.wake->expires_after(std::max(left, MonotonicInstant::duration::zero()));
  auto [ec] = co_await s.wake->async_wait(asio::as_tuple(asio::use_awaitable));
  // Checked before the timer's result, because signal() wakes this wait by cancelling it: the
  // error code is set then too. Aborted is left for a cancellation without progress.
  if (s.changed) {
    s.changed = false;
    co_return Wait::Changed;
  }
  co_return ec ? Wait::Aborted : Wait::TimedOut;
}

// libcurl calls this once per header line, the status line and the closing blank line included.
// Any return value other than n makes it fail the transfer.
std::size_t CurlTransfer::State::on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<State*>(self_ptr);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx reply came before).
    self->response_started = true;
    self->headers.clear();
    self->headers_done = false;
    return n;
  }
  if (line.empty()) {
    long status = 0;
    curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
    // An interim reply ends in a blank line too: after "HTTP/1.1 100 Continue" the status is 100,
    // so nothing is announced, and the next status line clears what was collected.
    if (status >= 200) {
      self->status = status;
      self->headers_done = true;
      self->signal();
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  // "Content-Type: text/html" is stored as "content-type" and "text/html". Repeated headers stay
  // separate entries in order of arrival.
  self->headers.emplace_back(std::move(name), std::string(trim_blanks(line.substr(colon + 1))));
  return n;
}

std::size_t CurlTransfer::State::on_write(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<State*>(self_ptr);
  const std::size_t n = size * count;
  // The streamed limit is tested before the append, so the buffer can pass it by one chunk: with a
  // limit of 100 and 90 bytes held, a chunk of 50 is taken (140) and the next one pauses.
  // Unstreamed, the same chunk is refused, since 140 > 100.
  if (self->mode.streamed) {
    if (self->body.size() >= self->mode.limit) {
      // Held back by libcurl and delivered again after take_body().
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  } else if (self->body.size() + n > self->mode.limit) {
    // Returning 0 makes libcurl end the transfer with a write error; this flag tells an oversized
    // body apart from other failures. The waiter is woken later, by finish().
    self->overflow = true;
    return 0;
  }
  self->body.append(data, n);
  self->signal();
  return n;
}

// ---------------------------------------------------------------------------
// CurlMulti

struct CurlMulti::State {
  // One socket libcurl asked us to watch, through a duplicate of its
  // descriptor so that the reactor never owns (or closes) libcurl's own.
  struct Watch {
    Watch(const asio::any_io_executor& executor, curl_socket_t s, int dup_fd)
        : socket(s), descriptor(executor, dup_fd) {}
    // libcurl's own number, which socket_action must pass back; libcurl does not know the
    // duplicate.
    curl_socket_t socket;
    asio::posix::stream_descriptor descriptor;
    int what = 0;
    // Set while a wait in that direction is pending, so arm() never starts a second one.
    bool reading = false;
    bool writing = false;
    bool removed = false;
  };

  State(CURLM* m, asio::any_io_executor e) : multi(m), executor(std::move(e)), timer(executor) {}
  ~State() {
    // The cleanup may still call on_socket, so it runs while the watches exist and before the loop
    // walks over them.
    curl_multi_cleanup(multi);
    for (auto& [s, watch] : watches) {
      watch->removed = true;
      boost::system::error_code ignored;
      watch->descriptor.close(ignored);
    }
    watches.clear();
    timer.cancel();
  }

  void remove(CurlTransfer::State& transfer) {
    if (transfer.multi != this) return;
    transfer.multi = nullptr;
    curl_multi_remove_handle(multi, transfer.easy);
  }

  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* watch);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void arm(const std::shared_ptr<Watch>& watch);
  void socket_action(curl_socket_t socket, int events);

  CURLM* multi;
  // Must stay declared before timer, which is constructed from it.
  asio::any_io_executor executor;
  asio::steady_timer timer;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
};

void CurlTransfer::State::remove_from_multi() {
  if (multi != nullptr) multi->remove(*this);
}

Result<std::unique_ptr<CurlMulti>> CurlMulti::create(asio::any_io_executor executor) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not create a multi handle");
  auto state = std::make_unique<State>(multi, std::move(executor));
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &State::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, state.get());
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &State::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, state.get());
  return std::unique_ptr<CurlMulti>(new CurlMulti(std::move(state)));
}

CurlMulti::CurlMulti(std::unique_ptr<State> state) : m_state(std::move(state)) {}
CurlMulti::~CurlMulti() = default;

const asio::any_io_executor& CurlMulti::executor() const { return m_state->executor; }

Result<void> CurlMulti::start(CurlTransfer& transfer) {
  CurlTransfer::State& t = *transfer.m_state;
  if (CURLMcode code = curl_multi_add_handle(m_state->multi, t.easy); code != CURLM_OK) {
    return Error(ErrorKind::Curl, curl_multi_strerror(code));
  }
  // Set only on success, so a transfer that was refused does not try to leave the multi when
  // destroyed.
  t.multi = m_state.get();
  return ok();
}

int CurlMulti::State::on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* self_ptr, void* /*watch*/) {
  auto* self = static_cast<State*>(self_ptr);
  auto found = self->watches.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (found != self->watches.end()) {
      // A wait handler further up the stack may still hold this watch; the flag stops it from
      // arming the closed descriptor again.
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
  // Replaces the earlier interest. A pending wait in a direction no longer wanted is not
  // cancelled; it ends with its next event and is not renewed.
  found->second->what = what;
  self->arm(found->second);
  return 0;
}

// A descriptor wait fires once, so the handler arms the watch again after each event. Its flag is
// cleared before socket_action because that call may reach on_socket and arm the same watch; the
// arm() that follows then finds the flag set and does nothing.
void CurlMulti::State::arm(const std::shared_ptr<Watch>& watch) {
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

int CurlMulti::State::on_timer(CURLM* /*multi*/, long timeout_ms, void* self_ptr) {
  auto* self = static_cast<State*>(self_ptr);
  if (timeout_ms < 0) {
    self->timer.cancel();
    return 0;
  }
  // Never call back into libcurl from inside its own callback: even a zero
  // time-out goes through the reactor.
  self->timer.expires_after(std::chrono::milliseconds(timeout_ms));
  // Setting the expiry above cancelled any earlier wait, so only libcurl's latest time-out counts.
  self->timer.async_wait([self](const boost::system::error_code& ec) {
    if (ec) return;  // cancelled or re-armed; the multi may be gone
    self->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void CurlMulti::State::socket_action(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi, socket, events, &running);
  int left = 0;
  // One action can finish several transfers, so the queue is read until it is empty.
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    char* priv = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
    auto* transfer = reinterpret_cast<CurlTransfer::State*>(priv);
    // Copied out first, because the message does not survive removing its handle from the multi.
    const CURLcode code = msg->data.result;
    remove(*transfer);
    transfer->finish(code);
  }
}

}  // namespace moor::curl
