#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "moor-core/base/result.h"
#include "moor-core/cancel/cancel_token.h"

namespace moor {

// The asynchronous side of cancellation. A job runs its asynchronous work on
// one boost::asio::io_context that only the job's own thread runs, so the
// thread's current token (cancel_token.h) is the job's token inside every
// coroutine; a request_cancel from any other thread (the GUI's Stop) posts a
// wake-up into that io_context.

// Completes once `token` is cancelled: at its first step when it already is.
// Never completes for a token that stays active or is finished. When the
// surrounding operation is cancelled through Asio's cancellation slot (it
// lost a race), the wait ends with boost::system::system_error
// (operation_aborted), as Asio's own waits do. Must run on an io_context that
// a single thread runs.
boost::asio::awaitable<void> wait_cancelled(CancelTokenPtr token);

namespace detail {
// Asio's operators need default-constructible results, which Result is not.
template <class T>
boost::asio::awaitable<std::optional<Result<T>>> optional_result(boost::asio::awaitable<Result<T>> op) {
  co_return co_await std::move(op);
}
}  // namespace detail

// Runs `op` against the calling thread's current token: without a token, `op`
// alone; with one, Cancelled (and `op` is dropped, which closes whatever it
// had open) as soon as the token is cancelled, also when it already is before
// `op` starts and when `op` completes but the token is cancelled by then.
// Otherwise `op`'s own result. Exceptions of `op` pass through.
template <class T>
boost::asio::awaitable<Result<T>> race_with_cancellation(boost::asio::awaitable<Result<T>> op) {
  using namespace boost::asio::experimental::awaitable_operators;
  CancelTokenPtr token = current_cancel_token();
  if (!token) co_return co_await std::move(op);
  if (token->is_cancelled()) co_return Error::cancelled();
  auto winner = co_await (detail::optional_result(std::move(op)) || wait_cancelled(token));
  if (winner.index() != 0 || current_token_is_cancelled()) co_return Error::cancelled();
  co_return std::move(*std::get<0>(std::move(winner)));
}

}  // namespace moor
