/*
 * Supplies the default wait between asynchronous attempts: a timer coroutine on the running
 * executor, handed to the cancellation race so that a stop can end it early.
 */
#include "moor-core/retry/retry_async.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/cancel/cancel_async.h"

namespace moor {
namespace {

boost::asio::awaitable<Result<void>> timer_sleep(std::chrono::milliseconds delay) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  // as_tuple delivers the error code as a value, so a failed wait becomes a Result instead of an
  // exception.
  auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return Error(ErrorKind::Other, ec.message());
  co_return ok();
}

}  // namespace

boost::asio::awaitable<Result<void>> sleep_raced_with_cancellation(std::chrono::milliseconds delay) {
  return race_with_cancellation(timer_sleep(delay));
}

}  // namespace moor
