#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"

namespace moor {

class CancelToken;
class SocketRegistration;

// Every holder of a token holds one of these; the token's own lists hold weak
// references only, so a token lives exactly as long as its last holder.
using CancelTokenPtr = std::shared_ptr<CancelToken>;

// Something asleep that must be woken when a token is cancelled (an
// asynchronous wait on another thread's event loop). wake() is called from the
// cancelling thread, at most once per registration, after the state is
// already "cancelled"; it must not block and must not call back into the token.
class CancelWaiter {
 public:
  virtual ~CancelWaiter() = default;
  virtual void wake() = 0;
};

// The shared stop switch of one piece of work (a job, an operation, a
// transfer batch). States: active, cancelled, finished; only active→cancelled
// and active→finished exist. Cancelling wakes the registered waiters, shuts
// down the registered sockets and cancels the children, in that order.
// Every member may be called from any thread.
class CancelToken : public std::enable_shared_from_this<CancelToken> {
 public:
  enum class State : std::uint8_t { Active = 0, Cancelled = 1, Finished = 2 };

  // A new active root token. Use this (never the constructor) so that
  // children and waiters can refer to it weakly.
  [[nodiscard]] static CancelTokenPtr create();

  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;
  ~CancelToken();

  [[nodiscard]] State state() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
  [[nodiscard]] bool is_active() const { return state() == State::Active; }
  [[nodiscard]] bool is_cancelled() const { return state() == State::Cancelled; }

  // Moves active→cancelled; true only for the call that made the move.
  // Never fails; shutdown failures of sockets are ignored.
  bool request_cancel();
  // Moves active→finished. Fails with Cancelled only when the token is
  // cancelled; succeeds when it was active or already finished.
  Result<void> finish();

  // Adds a child that is cancelled with this token; a child added to a
  // cancelled token is cancelled before this returns.
  void add_child(const CancelTokenPtr& child);
  // Registers a waiter; false (nothing kept) when the token is already
  // cancelled, so a cancellation between a state read and the registration is
  // never lost. The token keeps only a weak reference.
  [[nodiscard]] bool add_waiter(const std::shared_ptr<CancelWaiter>& waiter);
  // Adds a socket registration; fails with the I/O form of Cancelled (and
  // keeps nothing) when the token is cancelled. Weak reference only.
  Result<void> add_socket(const std::shared_ptr<SocketRegistration>& socket);

 private:
  CancelToken() = default;

  // Waiters, sockets and children each have their own lock; request_cancel
  // takes them one after the other, never two at once, and a parent's
  // children lock is always taken before anything of a child.
  Mutex m_waiters_mutex;
  std::vector<std::weak_ptr<CancelWaiter>> m_waiters GUARDED_BY(m_waiters_mutex);
  Mutex m_sockets_mutex;
  std::vector<std::weak_ptr<SocketRegistration>> m_sockets GUARDED_BY(m_sockets_mutex);
  Mutex m_children_mutex;
  std::vector<std::weak_ptr<CancelToken>> m_children GUARDED_BY(m_children_mutex);
  std::atomic<std::uint8_t> m_state{0};
};

// --- Token operations (any thread) -------------------------------------------

// A new token: a child of the calling thread's current token when there is one
// (born cancelled when that token is cancelled), else a root token.
[[nodiscard]] CancelTokenPtr new_child_token();
// See CancelToken::request_cancel.
inline bool request_cancel(CancelToken& token) { return token.request_cancel(); }
// See CancelToken::finish.
inline Result<void> finish_token(CancelToken& token) { return token.finish(); }
// finish_token on the calling thread's current token; success without one.
Result<void> finish_current_token();

// --- The calling thread's current-token slot ---------------------------------
// Thread-local, empty when a thread starts. Scopes are entered and left on the
// same thread, on every way out; prefer CancelScope.

// Makes `token` current; returns the previous current token (may be null).
[[nodiscard]] CancelTokenPtr enter_cancel_scope(CancelTokenPtr token);
// Puts `previous` back and drops the thread's handle to the scoped token.
void leave_cancel_scope(CancelTokenPtr previous);
// A new handle to the current token (null when none), to hand to another thread.
[[nodiscard]] CancelTokenPtr current_cancel_token();
// True when the thread has a current token and it is cancelled.
[[nodiscard]] bool current_token_is_cancelled();
// The slot itself, for code that reads the token inline.
[[nodiscard]] CancelTokenPtr& current_cancel_token_slot();
// The slot, or null when the thread's locals are already destroyed (during
// thread exit).
[[nodiscard]] CancelTokenPtr* cancel_token_slot();
// Fails with Cancelled when the current token is cancelled; a finished token
// or no token passes. A thread-local read and one atomic load.
Result<void> check_cancelled();

// Enters a token's scope for the lifetime of the object.
class CancelScope {
 public:
  explicit CancelScope(CancelTokenPtr token) : m_previous(enter_cancel_scope(std::move(token))) {}
  ~CancelScope() { leave_cancel_scope(std::move(m_previous)); }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  CancelTokenPtr m_previous;
};

// --- Errors -----------------------------------------------------------------

// The Cancelled text in the calling thread's language.
[[nodiscard]] std::string display_cancelled();
// How I/O code reports a cancellation: kind Other, the Cancelled text, and
// Error::cancelled() as its cause.
[[nodiscard]] Error cancelled_io_error();
// True for Error::cancelled() itself and for its I/O form (not for errors that
// merely carry it deeper in their chain). Deciding whether work was stopped
// reads the token, never this; it serves code that must pass a cancellation
// through unchanged.
[[nodiscard]] bool is_cancelled_error(const Error& error);

}  // namespace moor
