/*
 * Decides whether a failed attempt may be repeated and prepares the wait before the next one. Both
 * wait forms check for a Stop, send the notice, then take the delay from retry_delay; the blocking
 * form also sleeps.
 */
#include "moor-core/retry/retry_policy.h"

#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/retry/retry_notice.h"

namespace moor {

std::chrono::milliseconds retry_delay(unsigned attempt) {
  return attempt == 2 ? std::chrono::seconds(1) : std::chrono::seconds(3);
}

bool is_retryable(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    // Tested before transient() at each link, so a Cancelled layer around a connection reset ends
    // the walk with false.
    if (e->kind() == ErrorKind::Cancelled) return false;
    if (e->transient()) return true;
  }
  return false;
}

Error transport_error(Error inner) { return inner.context(inner.text(), ErrorKind::Transport); }

Result<void> wait_before_retry(std::string_view label, unsigned attempt, const RetrySleep& sleep) {
  if (current_token_is_cancelled()) return Error::cancelled();
  notify_retry(label, attempt);
  // An empty function, as a default-constructed RetryPolicy holds, selects sleep_cancellable
  // below.
  if (sleep) return sleep(retry_delay(attempt));
  return sleep_cancellable(retry_delay(attempt));
}

Result<void> wait_before_retry(std::string_view label, unsigned attempt) {
  return wait_before_retry(label, attempt, RetrySleep{});
}

Result<std::chrono::milliseconds> retry_delay_async(std::string_view label, unsigned attempt) {
  if (current_token_is_cancelled()) return Error::cancelled();
  notify_retry(label, attempt);
  return retry_delay(attempt);
}

RetryPolicy::RetryPolicy() = default;

}  // namespace moor
