/*
 * Opens a WebSocket to a loopback port and passes text messages both ways. open connects, performs
 * the handshake and spawns read_loop, which fills m_inbox until a read fails and then records
 * m_failure. A consumer alternates take_message with wait_activity; wake joins the two sides
 * through m_woken and the m_wake timer. close shuts the socket, which makes pending reads and
 * writes fail, so read_loop ends and drops the reference it holds on the connection.
 */
#include "moor-core/web/browser/devtools_connection.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/error.hpp>

#include "moor-core/cancel/asio_error.h"
#include "moor-core/cancel/cancel_async.h"
#include "moor-core/cancel/timed_connect.h"
#include "moor-core/web/browser/browser_errors.h"

namespace moor::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using namespace std::chrono_literals;

namespace {

constexpr auto kConnectLimit = 2s;
constexpr auto kHandshakeLimit = 2s;
constexpr auto kWriteLimit = 2s;
// A rendered page of 8 MiB grows when escaped as JSON; the HTML size rule is
// applied to the decoded text, so the message limit stays well above it.
constexpr std::uint64_t kMaxMessageBytes = 64ULL * 1024 * 1024;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Beast reports error::closed only after a close frame; a TCP connection that just drops has
// another code and keeps its transport error.
Error failure_of(const boost::system::error_code& ec) {
  if (ec == websocket::error::closed) return capture_failed_error();
  return error_from_asio(ec);
}

asio::awaitable<Result<void>> handshake(DevToolsConnection::Stream& stream, std::string host, std::string path) {
  // The tcp_stream's own timer bounds the handshake. Its expiry has a Beast-specific code, turned
  // into ETIMEDOUT below so that it reads like any other timeout.
  stream.next_layer().expires_after(kHandshakeLimit);
  auto [ec] = co_await stream.async_handshake(host, path, kTuple);
  if (ec == beast::error::timeout) co_return Error::from_errno(ETIMEDOUT);
  if (ec) co_return error_from_asio(ec);
  // Without this the handshake deadline would stay armed and end later reads after 2 s.
  stream.next_layer().expires_never();
  co_return ok();
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<DevToolsConnection>>> DevToolsConnection::open(std::uint16_t port,
                                                                                      std::string path) {
  asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  CO_TRY(socket, co_await timed_connect(endpoint, kConnectLimit));
  // Asio opens sockets without close-on-exec; a browser started later must
  // not inherit this one.
  int fd = socket.native_handle();
  ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  Stream stream(beast::tcp_stream(std::move(socket)));
  stream.read_message_max(kMaxMessageBytes);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = kHandshakeLimit;
  // A browser may stay silent for long between events, so silence must not end the connection.
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  stream.set_option(timeouts);
  std::string host = "127.0.0.1:" + std::to_string(port);
  Result<void> shaken = co_await race_with_cancellation(handshake(stream, std::move(host), std::move(path)));
  if (!shaken) co_return std::move(shaken).error();
  auto connection = std::make_shared<DevToolsConnection>(std::move(stream));
  // The reader needs a shared_ptr, so it starts only after make_shared. It owns the connection
  // until a read fails, so close() is what releases an otherwise healthy one.
  asio::co_spawn(connection->m_stream.get_executor(), read_loop(connection), asio::detached);
  co_return connection;
}

DevToolsConnection::DevToolsConnection(Stream stream)
    : m_stream(std::move(stream)), m_wake(m_stream.get_executor()) {}

DevToolsConnection::~DevToolsConnection() { close(); }

asio::awaitable<void> DevToolsConnection::read_loop(std::shared_ptr<DevToolsConnection> self) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, size] = co_await self->m_stream.async_read(buffer, kTuple);
    if (ec) {
      // The failure is stored before the wake, so the woken consumer finds it.
      self->m_failure = failure_of(ec);
      self->wake();
      co_return;
    }
    if (!self->m_stream.got_text()) continue;
    self->m_inbox.push_back(beast::buffers_to_string(buffer.data()));
    self->wake();
  }
}

asio::awaitable<Result<void>> DevToolsConnection::send_text(std::string text) {
  if (m_closed) co_return capture_failed_error();
  m_stream.text(true);
  // A write that takes too long closes the connection, which ends the write.
  // (Racing the write with a timer through Asio's operators breaks Beast's
  // write completion, so the timer acts on the socket instead.)
  auto timed_out = std::make_shared<bool>(false);
  asio::steady_timer limit(m_stream.get_executor(), kWriteLimit);
  // The handler may run after this coroutine's frame is gone, hence the shared flag, and the weak
  // pointer keeps a pending timer from prolonging the connection's life.
  limit.async_wait([timed_out, weak = weak_from_this()](const boost::system::error_code& ec) {
    if (ec) return;
    *timed_out = true;
    if (auto self = weak.lock()) self->close();
  });
  auto [ec, written] = co_await m_stream.async_write(asio::buffer(text), kTuple);
  limit.cancel();
  // Checked before ec, because close() makes the write fail with an abort code that would hide the
  // timeout.
  if (*timed_out) co_return Error::from_errno(ETIMEDOUT);
  if (ec) co_return failure_of(ec);
  co_return ok();
}

std::optional<Result<std::string>> DevToolsConnection::take_message() {
  // Messages queued before the failure are delivered first.
  if (!m_inbox.empty()) {
    std::string message = std::move(m_inbox.front());
    m_inbox.pop_front();
    return Result<std::string>(std::move(message));
  }
  if (m_failure) return Result<std::string>(*m_failure);
  return std::nullopt;
}

asio::awaitable<void> DevToolsConnection::wait_activity(std::chrono::steady_clock::time_point until) {
  if (!m_woken && !has_message()) {
    m_wake.expires_at(until);
    // Expiry and cancellation both just end the wait; the caller looks at the inbox again either
    // way.
    co_await m_wake.async_wait(kTuple);
  }
  m_woken = false;
}

void DevToolsConnection::wake() {
  // cancel() reaches only a wait already pending; the flag covers one that starts later.
  m_woken = true;
  m_wake.cancel();
}

void DevToolsConnection::close() {
  // The destructor calls this again after an explicit close.
  if (m_closed) return;
  m_closed = true;
  // The error_code overloads do not throw, which the destructor needs when the peer has already
  // gone.
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(m_stream).socket().close(ignored);
  m_wake.cancel();
}

}  // namespace moor::web
