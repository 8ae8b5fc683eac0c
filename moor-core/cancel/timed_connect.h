#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "moor-core/base/result.h"

namespace moor {

// "Name lookup or connection timed out" / "Истекло время поиска адреса или
// подключения", kind TimedOut, in the calling thread's language; retryable.
[[nodiscard]] Error connect_timed_out_error();

// Opens one TCP connection to `address` within `limit`, on the io_context that
// runs the calling coroutine (a single-threaded one that the calling thread
// blocks on). Raced against the thread's current token (race_with_cancellation):
// Cancelled as soon as the token is cancelled, and also when the connection is
// made but the token is cancelled by then; the pending attempt is dropped and
// its socket closed. Otherwise the connected stream, the system's connect
// error unchanged (ConnectionRefused and the like), or
// connect_timed_out_error() when the deadline passes first. A limit too large
// to add to the clock means no deadline.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> timed_connect(boost::asio::ip::tcp::endpoint address,
                                                                           std::chrono::nanoseconds limit);

}  // namespace moor
