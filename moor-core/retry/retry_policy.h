#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "moor-core/base/error.h"
#include "moor-core/base/result.h"
#include "moor-core/cancel/cancel_token.h"

namespace moor {

// The shared retry rule of every network operation of a job: at most three
// attempts, a wait of 1 s before the second and 3 s before the third, and only
// for errors that is_retryable classifies as transient.
inline constexpr unsigned kRetryAttempts = 3;

// The wait before attempt n: 1 s for n = 2, 3 s for any other n.
[[nodiscard]] std::chrono::milliseconds retry_delay(unsigned attempt);

// Whether an error is transient. Walks the cause chain from the outermost
// error inwards and answers true at the first cause whose module classified
// it as transient when it made it (Error::transient(): the kinds marked
// "retry? Yes" in error.h, a Transport marker, and the library codes that
// the ssh and curl modules mark). A Cancelled cause ends the walk with false:
// a Stop is never retried. Everything else is final.
[[nodiscard]] bool is_retryable(const Error& error);

// Marks `inner` as a network transport failure: kind Transport, the inner
// error's text, and the inner error as its cause. Always retryable.
[[nodiscard]] Error transport_error(Error inner);

// The blocking wait between attempts: success after the duration, or
// Cancelled when the thread's token is cancelled meanwhile. The default is
// sleep_cancellable (noticing a Stop within 25 ms); tests inject their own.
using RetrySleep = std::function<Result<void>(std::chrono::milliseconds)>;

// The blocking wait before attempt n: fails with Cancelled (and sends no
// notice) when the thread's token is cancelled; otherwise notifies the
// thread's retry-notice sink with (label, n) and sleeps retry_delay(n) with
// `sleep`. Calling thread only.
Result<void> wait_before_retry(std::string_view label, unsigned attempt, const RetrySleep& sleep);
Result<void> wait_before_retry(std::string_view label, unsigned attempt);

// The asynchronous form's first half: Cancelled when the thread's token is
// cancelled, else notifies the sink and returns retry_delay(n); the caller
// sleeps that long raced against the thread's token (see retry_async.h).
Result<std::chrono::milliseconds> retry_delay_async(std::string_view label, unsigned attempt);

// The rule in its blocking form. Stores nothing but the wait it uses.
class RetryPolicy {
 public:
  RetryPolicy();
  explicit RetryPolicy(RetrySleep sleep) : m_sleep(std::move(sleep)) {}

  // Runs `op` (called as op(attempt) when it takes the attempt number 1..3,
  // else op()) until it succeeds, fails finally or the thread's token is
  // cancelled. Returns the operation's Result<T>: its value, the last
  // attempt's error unchanged, or Cancelled (a Stop observed before or after
  // an attempt wins even over a success, and during a wait drops the attempt's
  // error). Callers that hold a connection reopen it inside op when
  // attempt > 1. Runs entirely on the calling thread.
  template <class Op>
  auto run(std::string_view label, Op&& op) const;

  [[nodiscard]] Result<void> wait(std::string_view label, unsigned attempt) const {
    return wait_before_retry(label, attempt, m_sleep);
  }

 private:
  RetrySleep m_sleep;
};

namespace detail {
template <class Op>
decltype(auto) invoke_attempt(Op& op, unsigned attempt) {
  if constexpr (std::is_invocable_v<Op&, unsigned>) {
    return op(attempt);
  } else {
    return op();
  }
}
}  // namespace detail

template <class Op>
auto RetryPolicy::run(std::string_view label, Op&& op) const {
  using R = std::remove_cvref_t<decltype(detail::invoke_attempt(op, 1U))>;
  for (unsigned attempt = 1;; ++attempt) {
    if (Result<void> c = check_cancelled(); !c) return R(std::move(c).error());
    R result = detail::invoke_attempt(op, attempt);
    if (Result<void> c = check_cancelled(); !c) return R(std::move(c).error());
    if (result.has_value() || attempt >= kRetryAttempts || !is_retryable(result.error())) {
      return result;
    }
    if (Result<void> w = wait(label, attempt + 1); !w) return R(std::move(w).error());
  }
}

}  // namespace moor
