#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "moor-core/base/result.h"

namespace moor {

namespace detail {
template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<Result<T>> op, std::optional<Result<T>>& out) {
  out.emplace(co_await std::move(op));
}
}  // namespace detail

// The error an exception escaping an asynchronous operation becomes: kind
// Other with its what() text (or "unknown exception").
[[nodiscard]] Error error_from_exception(const std::exception_ptr& exception);

// Runs `op` on `io` on the calling thread until it has completed and returns
// its result; this is how a job thread blocks on its single-threaded runtime.
// Other work queued on `io` runs meanwhile; `io` is left restartable. The
// calling thread's current token is the one that the operation's
// cancellation races read. An exception that escapes `op` becomes
// error_from_exception. Must not be called from inside `io.run()`.
template <class T>
Result<T> block_on(boost::asio::io_context& io, boost::asio::awaitable<Result<T>> op) {
  std::optional<Result<T>> out;
  // Asio hands a default-constructed value to the handler of a failed
  // coroutine, which Result cannot be; the result travels beside it instead.
  boost::asio::co_spawn(io, detail::store_result(std::move(op), out), [&out](std::exception_ptr e) {
    if (e) out.emplace(error_from_exception(e));
  });
  io.restart();
  while (!out.has_value() && io.run_one() > 0) {
  }
  if (!out.has_value()) return Error(ErrorKind::Other, "asynchronous operation never completed");
  return std::move(*out);
}

}  // namespace moor
