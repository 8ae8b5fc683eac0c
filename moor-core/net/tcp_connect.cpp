/*
 * Opens TCP connections with Asio on a private io_context and hands them back as plain blocking
 * descriptors. The list version tries the addresses in order, works out the time left before each
 * attempt and keeps the latest failure to report if none connects; the single-address version
 * spends its whole limit on one attempt. Both block on timed_connect and pass the connected socket
 * through into_blocking.
 */
#include "moor-core/net/tcp_connect.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>

#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/cancel/timed_connect.h"
#include "moor-core/retry/retry_policy.h"

namespace moor {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr TextPair kAddressNotFound{"Адрес сервера не найден", "Server address not found"};

// Takes the descriptor out of Asio and makes it an ordinary blocking socket.
Result<SocketFd> into_blocking(tcp::socket socket) {
  boost::system::error_code ec;
  SocketFd fd(socket.release(ec));
  if (ec) return Error::from_errno(ec.value());
  // Asio can leave O_NONBLOCK set, under which the caller's reads would fail with EAGAIN instead
  // of waiting, and socket_io_error would take that for a time-out.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Error::from_errno(errno);  // fd is closed on the way out
  }
  return fd;
}

// A private runtime for one blocking call; construction can fail when the
// system is out of descriptors.
Result<std::unique_ptr<asio::io_context>> make_runtime() {
  try {
    return std::make_unique<asio::io_context>(1);
  } catch (const boost::system::system_error& e) {
    return Error::from_errno(e.code().value());
  } catch (const std::exception& e) {
    return Error(ErrorKind::Other, e.what());
  }
}

}  // namespace

Error lookup_timeout_error() { return transport_error(connect_timed_out_error()); }

Result<SocketFd> connect_first_reachable(const AddressList& addresses, MonotonicInstant deadline) {
  TRY(check_cancelled());
  auto io = TRY(make_runtime());
  std::optional<Error> last_error;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    TRY(check_cancelled());
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds remaining = deadline > now ? deadline - now : std::chrono::nanoseconds(0);
    if (remaining <= std::chrono::nanoseconds(0)) return lookup_timeout_error();
    const auto left = std::min<std::uint64_t>(addresses.size() - i, 0xFFFFFFFFULL);
    // With 9 s left and three addresses, the first gets 3 s; if it is refused at once, the second
    // gets about 4.5 s, and the last gets all that remains. The divisor is at least 1 inside the
    // loop, and the 1 ns floor keeps the division from rounding a share down to zero.
    const auto share = std::max(remaining / static_cast<std::int64_t>(left), std::chrono::nanoseconds(1));
    Result<tcp::socket> r = block_on(*io, timed_connect(addresses[i], share));
    // The first connection settles the result: if switching it to blocking mode fails, that error
    // is returned and no further address is tried.
    if (r) return into_blocking(std::move(*r));
    // Cancellation is not a fault of this address, so it ends the walk instead of passing to the
    // next.
    if (r.error().kind() == ErrorKind::Cancelled) return std::move(r).error();
    last_error = std::move(r).error();
  }
  // A cancellation that arrived during the last attempt takes precedence over that attempt's
  // error.
  TRY(check_cancelled());
  if (last_error) return transport_error(*last_error);
  return transport_error(Error(ErrorKind::AddrNotAvailable, kAddressNotFound.str()));
}

Result<SocketFd> connect_with_timeout(const SocketAddress& address, std::chrono::nanoseconds limit) {
  if (current_token_is_cancelled()) return cancelled_io_error();
  auto io = TRY(make_runtime());
  Result<tcp::socket> r = block_on(*io, timed_connect(address, limit));
  if (r) return into_blocking(std::move(*r));
  if (r.error().kind() == ErrorKind::Cancelled) return cancelled_io_error();
  return std::move(r).error();
}

}  // namespace moor
