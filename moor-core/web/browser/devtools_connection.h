#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "moor-core/base/result.h"

namespace moor::web {

// The browser-level DevTools WebSocket on 127.0.0.1. Once open, a reader
// runs on the io_context and queues every text message it receives (binary
// messages are dropped; pings are answered by the WebSocket layer) until the
// first failure, which is queued last: a close from the browser becomes
// "Could not capture the rendered page", other failures their transport
// error. The pump takes messages in arrival order and sleeps on
// wait_activity until something arrives or it is woken.
//
// Threads: one io_context that a single thread runs (the crawl's); every
// member is called on that thread. The io_context must outlive the
// connection's last use; close() is safe from a destructor.
class DevToolsConnection : public std::enable_shared_from_this<DevToolsConnection> {
 public:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  // Connects to 127.0.0.1:`port` within 2 s (raced with the thread's token:
  // Cancelled), performs the client handshake on `path` within 2 s and starts
  // the reader. Failures: the connect error, TimedOut, or the handshake's
  // error.
  static boost::asio::awaitable<Result<std::shared_ptr<DevToolsConnection>>> open(std::uint16_t port,
                                                                                  std::string path);

  explicit DevToolsConnection(Stream stream);
  ~DevToolsConnection();
  DevToolsConnection(const DevToolsConnection&) = delete;
  DevToolsConnection& operator=(const DevToolsConnection&) = delete;

  // Sends one text message within 2 s. Failure: the write error, or TimedOut
  // (the connection is then closed, as a half-written frame cannot be undone).
  boost::asio::awaitable<Result<void>> send_text(std::string text);

  // The oldest received message, or the failure that ended the reader (kept,
  // so every later call sees it too); nullopt when nothing is waiting.
  [[nodiscard]] std::optional<Result<std::string>> take_message();
  // True when take_message would give something.
  [[nodiscard]] bool has_message() const { return !m_inbox.empty() || m_failure.has_value(); }

  // Waits until a message arrives, wake() is called or `until` passes,
  // whichever is first. Cancellation through Asio's slot ends it early.
  boost::asio::awaitable<void> wait_activity(std::chrono::steady_clock::time_point until);
  // Ends a pending wait_activity, or the next one at once.
  void wake();

  // Closes the TCP stream at once (no closing handshake); the reader ends.
  void close();

 private:
  static boost::asio::awaitable<void> read_loop(std::shared_ptr<DevToolsConnection> self);

  Stream m_stream;
  boost::asio::steady_timer m_wake;
  std::deque<std::string> m_inbox;
  std::optional<Error> m_failure;
  bool m_closed = false;
  // Set by wake() so that a wake that comes before the wait is not lost.
  bool m_woken = false;
};

}  // namespace moor::web
