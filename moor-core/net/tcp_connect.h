#pragma once

#include <chrono>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "moor-core/base/result.h"
#include "moor-core/net/socket_fd.h"

namespace moor {

// An IPv4 or IPv6 socket address with its port.
using SocketAddress = boost::asio::ip::tcp::endpoint;
// Addresses in the resolver's order.
using AddressList = std::vector<SocketAddress>;
using MonotonicInstant = std::chrono::steady_clock::time_point;

// The time-out error of lookups and connects: kind Transport wrapping the
// TimedOut error "Name lookup or connection timed out" / "Истекло время
// поиска адреса или подключения" (calling thread's language); retryable.
[[nodiscard]] Error lookup_timeout_error();

// Connects to the first address of `addresses` that answers before
// `deadline`. Each address gets the time left divided by the number of
// addresses left (at least 1 ns); a refused or timed-out address passes to
// the next. Returns a connected blocking socket, or: Cancelled (the calling
// thread's current token, tested before each address and ending an attempt at
// once); lookup_timeout_error() when no time is left; the last address's I/O
// error, or "Server address not found" (AddrNotAvailable) for an empty list,
// both wrapped as Transport; the error of making the runtime or of switching
// the socket to blocking mode, unwrapped. Blocks the calling thread on a
// private single-threaded io_context.
[[nodiscard]] Result<SocketFd> connect_first_reachable(const AddressList& addresses, MonotonicInstant deadline);

// Connects to one address within `limit`. Returns a connected blocking socket,
// or an I/O error: Cancelled as the I/O error of kind Other carrying it
// (cancelled_io_error), the TimedOut error of timed_connect, the system's
// connect error unchanged. Blocks the calling thread on a private
// single-threaded io_context.
[[nodiscard]] Result<SocketFd> connect_with_timeout(const SocketAddress& address, std::chrono::nanoseconds limit);

}  // namespace moor
