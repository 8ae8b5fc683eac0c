#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "moor-core/retry/retry_policy.h"

namespace moor {

// The asynchronous wait between attempts: completes with success after the
// duration or with Cancelled as soon as the thread's token is cancelled.
using AsyncRetrySleep = std::function<boost::asio::awaitable<Result<void>>(std::chrono::milliseconds)>;

// The default wait: a timer on the running executor raced against the
// thread's current token. Must run on the job's single-threaded runtime,
// whose thread holds the token.
boost::asio::awaitable<Result<void>> sleep_raced_with_cancellation(std::chrono::milliseconds delay);

// The retry rule's asynchronous form: the same steps as RetryPolicy::run,
// with each attempt awaited. `op` is called as op(attempt) (or op()) and
// returns boost::asio::awaitable<Result<T>>; the coroutine returns that
// Result: the value, the last attempt's error unchanged, or Cancelled. The
// label is copied, so the caller's text may go away. `sleep` defaults to
// sleep_raced_with_cancellation; tests inject a fake.
template <class Op>
auto retry_async(std::string label, Op op, AsyncRetrySleep sleep = {})
    -> std::remove_cvref_t<decltype(detail::invoke_attempt(op, 1U))> {
  using Awaitable = std::remove_cvref_t<decltype(detail::invoke_attempt(op, 1U))>;
  using R = typename Awaitable::value_type;
  for (unsigned attempt = 1;; ++attempt) {
    if (Result<void> c = check_cancelled(); !c) co_return R(std::move(c).error());
    R result = co_await detail::invoke_attempt(op, attempt);
    if (Result<void> c = check_cancelled(); !c) co_return R(std::move(c).error());
    if (result.has_value() || attempt >= kRetryAttempts || !is_retryable(result.error())) {
      co_return result;
    }
    Result<std::chrono::milliseconds> delay = retry_delay_async(label, attempt + 1);
    if (!delay) co_return R(std::move(delay).error());
    // Not a conditional expression around co_await: g++ 12 destroys its
    // temporaries twice.
    boost::asio::awaitable<Result<void>> wait = sleep ? sleep(*delay) : sleep_raced_with_cancellation(*delay);
    Result<void> slept = co_await std::move(wait);
    if (!slept) co_return R(std::move(slept).error());
  }
}

}  // namespace moor
