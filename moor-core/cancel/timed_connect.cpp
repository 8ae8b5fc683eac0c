/*
 * Connects a TCP socket through two nested races: the attempt against a timer, and that pair
 * against the current token. The inner coroutine turns the outcome of the first race into a
 * Result, and the outer one adds cancellation.
 */
#include "moor-core/cancel/timed_connect.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/asio_error.h"
#include "moor-core/cancel/cancel_async.h"
#include "moor-core/texts/remote_texts.h"

namespace moor {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<Result<tcp::socket>> connect_before_deadline(tcp::endpoint address, std::chrono::nanoseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  using Clock = asio::steady_timer::clock_type;
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  const Clock::time_point now = Clock::now();
  // Compares with the room left on the clock instead of adding first, because now + limit could
  // overflow.
  const bool overflows = limit > Clock::time_point::max() - now;
  asio::steady_timer deadline(executor, overflows ? Clock::time_point::max()
                                                  : now + std::chrono::duration_cast<Clock::duration>(limit));
  tcp::socket socket(executor);
  // With as_tuple a refused connect counts as a completed operand and ends the race at once; if it
  // threw, || would go on waiting for the timer. Index 1 means the timer won.
  auto first = co_await (socket.async_connect(address, asio::as_tuple(asio::use_awaitable)) ||
                         deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (first.index() == 1) co_return connect_timed_out_error();
  auto [ec] = std::get<0>(first);
  if (ec) co_return error_from_asio(ec);
  co_return std::move(socket);
}

}  // namespace

Error connect_timed_out_error() { return Error(ErrorKind::TimedOut, texts::kNameLookupOrConnectionTimedOut.str()); }

asio::awaitable<Result<tcp::socket>> timed_connect(tcp::endpoint address, std::chrono::nanoseconds limit) {
  co_return co_await race_with_cancellation(connect_before_deadline(address, limit));
}

}  // namespace moor
