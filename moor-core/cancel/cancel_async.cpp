#include "moor-core/cancel/cancel_async.h"

#include <chrono>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "moor-core/base/mutex.h"

namespace moor {
namespace {

namespace asio = boost::asio;

// Wakes one wait_cancelled from the cancelling thread. The timer lives in the
// waiting coroutine's frame and is touched only on the io_context's thread:
// wake() merely posts there. detach() (also on that thread, when the frame
// ends) stops further posts, so nothing is posted to an io_context after the
// wait is gone.
class AsioCancelWaiter final : public CancelWaiter, public std::enable_shared_from_this<AsioCancelWaiter> {
 public:
  AsioCancelWaiter(asio::any_io_executor executor, asio::steady_timer* timer)
      : m_executor(std::move(executor)), m_timer(timer) {}

  void wake() override {
    MutexLock lock(m_mutex);
    if (m_detached) return;
    asio::post(m_executor, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->fire();
    });
  }

  void detach() {
    MutexLock lock(m_mutex);
    m_detached = true;
    m_timer = nullptr;
  }

 private:
  void fire() {
    // On the io_context's thread, like detach(); the lock only orders the
    // pointer against wake()'s flag.
    MutexLock lock(m_mutex);
    if (m_timer != nullptr) m_timer->cancel();
  }

  Mutex m_mutex;
  asio::any_io_executor m_executor;
  asio::steady_timer* m_timer GUARDED_BY(m_mutex);  // null once detached
  bool m_detached GUARDED_BY(m_mutex) = false;
};

}  // namespace

asio::awaitable<void> wait_cancelled(CancelTokenPtr token) {
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, asio::steady_timer::time_point::max());
  auto waiter = std::make_shared<AsioCancelWaiter>(executor, &timer);
  struct Detach {
    AsioCancelWaiter* waiter;
    ~Detach() { waiter->detach(); }
  } detach_on_exit{waiter.get()};
  // Registration happens before the state test inside add_waiter, so a
  // cancellation in between cannot be missed.
  if (!token->add_waiter(waiter)) co_return;
  // The wake-up is posted to this thread, so it cannot run before the wait
  // below is in place.
  (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  if (token->is_cancelled()) co_return;
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace moor
