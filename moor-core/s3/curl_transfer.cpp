/*
 * Runs HTTP exchanges through libcurl's multi interface on an Asio reactor. libcurl names its
 * sockets and time-outs through on_socket and on_timer; their handlers report back through
 * socket_action, inside which libcurl calls on_header and on_write. Those fill the transfer's
 * buffers and signal the coroutine suspended in wait, and collect_finished delivers the end result
 * the same way. A transfer is created, given its options and then started, and it points to its
 * multi only while added to it.
 */
#include "moor-core/s3/curl_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace moor::s3 {

namespace asio = boost::asio;

// ---------------------------------------------------------------------------
// CurlTransfer

Result<std::unique_ptr<CurlTransfer>> CurlTransfer::create(BodyMode mode) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not create a transfer");
  std::unique_ptr<CurlTransfer> transfer(new CurlTransfer(easy, mode));
  // collect_finished reads this pointer back to find the transfer of a finished handle. libcurl
  // keeps the raw addresses set here, so the object must stay in place until its handle is cleaned
  // up.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->m_error_buffer.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  return transfer;
}

CurlTransfer::~CurlTransfer() {
  // Detach first: an easy handle must leave its multi before it is cleaned up. The header list
  // goes last because libcurl holds only a pointer to it.
  if (m_multi != nullptr) m_multi->remove(*this);
  curl_easy_cleanup(m_easy);
  curl_slist_free_all(m_request_headers);
}

void CurlTransfer::set_headers(curl_slist* headers) {
  curl_slist_free_all(m_request_headers);
  m_request_headers = headers;
  curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, headers);
}

const std::string* CurlTransfer::header(std::string_view name) const {
  for (const auto& [n, v] : m_headers) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::string CurlTransfer::take_body() {
  std::string body;
  // Swap before resuming, since on_write may append to m_body inside curl_easy_pause; those bytes
  // then wait for the next call. m_paused is cleared before the resume for the same reason:
  // on_write may set it again.
  body.swap(m_body);
  if (m_paused) {
    m_paused = false;
    // May deliver the held-back bytes right here, through on_write.
    curl_easy_pause(m_easy, CURLPAUSE_CONT);
  }
  return body;
}

// The flag keeps a change that comes while no coroutine waits, and several such changes collapse
// into one. Cancelling the timer only queues the waiter's resumption, so no coroutine runs inside
// a libcurl callback.
void CurlTransfer::signal() {
  m_changed = true;
  if (m_wake) m_wake->cancel();
}

void CurlTransfer::finish(CURLcode result) {
  m_finished = true;
  m_result = result;
  signal();
}

asio::awaitable<CurlTransfer::Wait> CurlTransfer::wait(MonotonicInstant deadline) {
  if (m_changed) {
    m_changed = false;
    co_return Wait::Changed;
  }
  if (!m_wake) m_wake = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor);
  // The steady clock of the timer and monotonic_now() agree unless a test
  // installed a fake clock; the wait is then measured from the fake's now.
  const auto left = deadline - monotonic_now();
  m_wake->expires_after(std::max(left, MonotonicInstant::duration::zero()));
  auto [ec] = co_await m_wake->async_wait(asio::as_tuple(asio::use_awaitable));
  // signal also ends the timer with an error, so m_changed is looked at before ec. An error
  // without a change means a cancellation from outside.
  if (m_changed) {
    m_changed = false;
    co_return Wait::Changed;
  }
  co_return ec ? Wait::Aborted : Wait::TimedOut;
}

std::size_t CurlTransfer::on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (an interim 1xx reply came before).
    self->m_headers.clear();
    self->m_headers_done = false;
    return size * count;
  }
  if (line.empty()) {
    // The blank line ends a header block. A 1xx block leaves m_status and m_headers_done alone, so
    // after a 100 and then a 200 the waiter sees only the 200 and its fields.
    long status = 0;
    curl_easy_getinfo(self->m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {
      self->m_status = status;
      self->m_headers_done = true;
      self->signal();
    }
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  // "ETag: abc " is stored as name "etag" and value "abc"; a repeated field gets an entry of its
  // own.
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  self->m_headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

std::size_t CurlTransfer::on_write(char* data, std::size_t size, std::size_t count, void* self_ptr) {
  auto* self = static_cast<CurlTransfer*>(self_ptr);
  const std::size_t n = size * count;
  if (self->m_mode.streamed) {
    // Checked before appending, so a piece is taken whole and may pass the threshold: with limit
    // 100 and 90 bytes held, 50 more make 140, and the next call pauses.
    if (self->m_body.size() >= self->m_mode.limit) {
      // Held back by libcurl and delivered again after take_body().
      self->m_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  } else if (self->m_body.size() + n > self->m_mode.limit) {
    // With limit 100 and 90 bytes held, 20 more are refused whole. Returning fewer bytes than
    // offered makes libcurl end the transfer with a write error.
    self->m_overflow = true;
    return 0;
  }
  self->m_body.append(data, n);
  self->signal();
  return n;
}

// ---------------------------------------------------------------------------
// CurlMulti

// One socket libcurl asked us to watch, through a duplicate of its
// descriptor so that the reactor never owns (or closes) libcurl's own.
struct CurlMulti::Watch {
  Watch(const asio::any_io_executor& executor, curl_socket_t s, int dup_fd)
      : socket(s), descriptor(executor, dup_fd) {}
  curl_socket_t socket;
  asio::posix::stream_descriptor descriptor;
  int what = 0;
  // True while a wait for this direction is pending, so that arm does not start a second one.
  bool reading = false;
  bool writing = false;
  // Tells a handler that still holds a reference that the watch has left the map.
  bool removed = false;
};

Result<std::unique_ptr<CurlMulti>> CurlMulti::create(asio::any_io_executor executor) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return Error(ErrorKind::OutOfMemory, "libcurl could not create a multi handle");
  std::unique_ptr<CurlMulti> self(new CurlMulti(multi, std::move(executor)));
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, self.get());
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, self.get());
  return self;
}

CurlMulti::CurlMulti(CURLM* multi, asio::any_io_executor executor)
    : m_multi(multi), m_executor(std::move(executor)), m_timer(m_executor) {}

CurlMulti::~CurlMulti() {
  // Comes first because cleanup may still call on_socket, which needs m_watches. Closing the
  // remaining descriptors ends their waits with an error, and a handler already queued finds its
  // weak reference expired; both return before using this object.
  curl_multi_cleanup(m_multi);
  for (auto& [s, watch] : m_watches) {
    watch->removed = true;
    boost::system::error_code ignored;
    watch->descriptor.close(ignored);
  }
  m_watches.clear();
  m_timer.cancel();
}

Result<void> CurlMulti::start(CurlTransfer& transfer) {
  // Adding the handle makes libcurl request a time-out through on_timer, and that wake-up sets the
  // exchange going.
  if (CURLMcode code = curl_multi_add_handle(m_multi, transfer.m_easy); code != CURLM_OK) {
    return Error(ErrorKind::Curl, curl_multi_strerror(code));
  }
  transfer.m_multi = this;
  return ok();
}

void CurlMulti::remove(CurlTransfer& transfer) {
  // Makes a second removal harmless: collect_finished removes a transfer that ended, and the
  // transfer's destructor then finds m_multi null.
  if (transfer.m_multi != this) return;
  transfer.m_multi = nullptr;
  curl_multi_remove_handle(m_multi, transfer.m_easy);
}

int CurlMulti::on_socket(CURL* /*easy*/, curl_socket_t socket, int what, void* self_ptr, void* /*watch*/) {
  auto* self = static_cast<CurlMulti*>(self_ptr);
  auto found = self->m_watches.find(socket);
  if (what == CURL_POLL_REMOVE) {
    if (found != self->m_watches.end()) {
      // Set before erasing, since a handler inside socket_action may hold this watch and tests the
      // flag afterwards.
      found->second->removed = true;
      boost::system::error_code ignored;
      found->second->descriptor.close(ignored);
      self->m_watches.erase(found);
    }
    return 0;
  }
  if (found == self->m_watches.end()) {
    const int dup_fd = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) return -1;  // libcurl fails the transfer
    found = self->m_watches.emplace(socket, std::make_shared<Watch>(self->m_executor, socket, dup_fd)).first;
  }
  // The wanted directions may change while a wait is pending. arm adds a missing one; a wait no
  // longer wanted may still fire once and is not renewed.
  found->second->what = what;
  self->arm(found->second);
  return 0;
}

void CurlMulti::arm(const std::shared_ptr<Watch>& watch) {
  std::weak_ptr<Watch> weak = watch;
  // Each async_wait fires once, so its handler arms again after libcurl has acted. It holds a weak
  // reference, so a pending wait does not keep an erased watch alive.
  if ((watch->what & CURL_POLL_IN) != 0 && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 [this, weak](const boost::system::error_code& ec) {
                                   if (ec) return;  // closed: the multi may be gone
                                   auto w = weak.lock();
                                   if (!w || w->removed) return;
                                   w->reading = false;
                                   socket_action(w->socket, CURL_CSELECT_IN);
                                   // libcurl may have removed this very watch during
                                   // socket_action; the local w keeps it readable for the test.
                                   if (!w->removed) arm(w);
                                 });
  }
  if ((watch->what & CURL_POLL_OUT) != 0 && !watch->writing) {
    watch->writing = true;
    watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                 [this, weak](const boost::system::error_code& ec) {
                                   if (ec) return;
                                   auto w = weak.lock();
                                   if (!w || w->removed) return;
                                   w->writing = false;
                                   socket_action(w->socket, CURL_CSELECT_OUT);
                                   if (!w->removed) arm(w);
                                 });
  }
}

int CurlMulti::on_timer(CURLM* /*multi*/, long timeout_ms, void* self_ptr) {
  auto* self = static_cast<CurlMulti*>(self_ptr);
  // A negative time-out is libcurl's request to drop the timer.
  if (timeout_ms < 0) {
    self->m_timer.cancel();
    return 0;
  }
  // Never call back into libcurl from inside its own callback: even a zero
  // time-out goes through the reactor.
  self->m_timer.expires_after(std::chrono::milliseconds(timeout_ms));
  self->m_timer.async_wait([self](const boost::system::error_code& ec) {
    if (ec) return;  // cancelled or re-armed; the multi may be gone
    self->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

void CurlMulti::socket_action(curl_socket_t socket, int events) {
  int running = 0;
  // Transfers may end during this call, so their results are collected right after it.
  curl_multi_socket_action(m_multi, socket, events, &running);
  collect_finished();
}

void CurlMulti::collect_finished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    char* priv = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
    auto* transfer = reinterpret_cast<CurlTransfer*>(priv);
    // Copied before remove, because libcurl's message does not survive the removal of its handle.
    // remove precedes finish, so the woken coroutine finds the transfer detached.
    const CURLcode result = msg->data.result;
    remove(*transfer);
    transfer->finish(result);
  }
}

}  // namespace moor::s3
