#include "moor-core/cancel/cancel_token.h"

#include <algorithm>

#include "moor-core/cancel/socket_registration.h"

namespace moor {
namespace {

template <class T>
void prune_dead(std::vector<std::weak_ptr<T>>& list) {
  std::erase_if(list, [](const std::weak_ptr<T>& w) { return w.expired(); });
}

// The slot lives in an object with a destructor so that code running during
// thread exit can tell that it is gone (t_slot_gone is trivially destructible
// and stays readable).
thread_local bool t_slot_gone = false;
struct SlotHolder {
  CancelTokenPtr token;
  ~SlotHolder() {
    t_slot_gone = true;
    token.reset();
  }
};
thread_local SlotHolder t_slot;

}  // namespace

CancelTokenPtr CancelToken::create() {
  // The constructor is private; make_shared cannot reach it.
  return CancelTokenPtr(new CancelToken());
}

CancelToken::~CancelToken() = default;

bool CancelToken::request_cancel() {
  std::uint8_t expected = static_cast<std::uint8_t>(State::Active);
  if (!m_state.compare_exchange_strong(expected, static_cast<std::uint8_t>(State::Cancelled),
                                       std::memory_order_acq_rel)) {
    return false;
  }
  {
    std::vector<std::shared_ptr<CancelWaiter>> live;
    {
      MutexLock lock(m_waiters_mutex);
      for (auto& w : m_waiters) {
        if (auto s = w.lock()) live.push_back(std::move(s));
      }
      m_waiters.clear();
    }
    // Woken outside the lock: a waiter's owner may be dropping its last
    // reference meanwhile, and its destructor must not wait on us.
    for (auto& s : live) s->wake();
  }
  {
    MutexLock lock(m_sockets_mutex);
    for (auto& w : m_sockets) {
      if (auto s = w.lock()) s->shut_down();
    }
  }
  {
    MutexLock lock(m_children_mutex);
    for (auto& w : m_children) {
      if (auto child = w.lock()) child->request_cancel();
    }
  }
  return true;
}

Result<void> CancelToken::finish() {
  std::uint8_t expected = static_cast<std::uint8_t>(State::Active);
  if (m_state.compare_exchange_strong(expected, static_cast<std::uint8_t>(State::Finished),
                                      std::memory_order_acq_rel)) {
    return ok();
  }
  if (expected == static_cast<std::uint8_t>(State::Cancelled)) return Error::cancelled();
  return ok();
}

void CancelToken::add_child(const CancelTokenPtr& child) {
  MutexLock lock(m_children_mutex);
  prune_dead(m_children);
  m_children.push_back(child);
  // request_cancel changes the state before it takes this lock, so testing
  // here, under the lock, cannot miss a concurrent cancellation.
  if (is_cancelled()) child->request_cancel();
}

bool CancelToken::add_waiter(const std::shared_ptr<CancelWaiter>& waiter) {
  MutexLock lock(m_waiters_mutex);
  if (is_cancelled()) return false;
  prune_dead(m_waiters);
  m_waiters.push_back(waiter);
  return true;
}

Result<void> CancelToken::add_socket(const std::shared_ptr<SocketRegistration>& socket) {
  MutexLock lock(m_sockets_mutex);
  if (is_cancelled()) return cancelled_io_error();
  prune_dead(m_sockets);
  m_sockets.push_back(socket);
  return ok();
}

CancelTokenPtr new_child_token() {
  CancelTokenPtr child = CancelToken::create();
  if (const CancelTokenPtr& parent = t_slot.token) parent->add_child(child);
  return child;
}

Result<void> finish_current_token() {
  if (const CancelTokenPtr& token = t_slot.token) return token->finish();
  return ok();
}

CancelTokenPtr enter_cancel_scope(CancelTokenPtr token) {
  CancelTokenPtr previous = std::move(t_slot.token);
  t_slot.token = std::move(token);
  return previous;
}

void leave_cancel_scope(CancelTokenPtr previous) { t_slot.token = std::move(previous); }

CancelTokenPtr current_cancel_token() { return t_slot.token; }

bool current_token_is_cancelled() {
  const CancelTokenPtr& token = t_slot.token;
  return token && token->is_cancelled();
}

CancelTokenPtr& current_cancel_token_slot() { return t_slot.token; }

CancelTokenPtr* cancel_token_slot() {
  if (t_slot_gone) return nullptr;
  return &t_slot.token;
}

Result<void> check_cancelled() {
  if (current_token_is_cancelled()) return Error::cancelled();
  return ok();
}

std::string display_cancelled() { return Error::cancelled().text(); }

Error cancelled_io_error() {
  Error inner = Error::cancelled();
  Error outer(ErrorKind::Other, inner.text());
  outer.set_cause(std::move(inner));
  return outer;
}

bool is_cancelled_error(const Error& error) {
  if (error.kind() == ErrorKind::Cancelled) return true;
  return error.kind() == ErrorKind::Other && error.cause() != nullptr &&
         error.cause()->kind() == ErrorKind::Cancelled;
}

}  // namespace moor
