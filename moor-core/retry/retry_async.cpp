#include "moor-core/retry/retry_async.h"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace moor {

boost::asio::awaitable<Result<void>> sleep_raced_with_cancellation(std::chrono::milliseconds delay) {
  namespace asio = boost::asio;
  // Slices of 25 ms: a Stop is noticed within one slice, like the blocking form.
  constexpr std::chrono::milliseconds kSlice{25};
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (current_token_is_cancelled()) co_return Error::cancelled();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return ok();
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(deadline - now, kSlice));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace moor
