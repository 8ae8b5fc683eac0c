/*
 * Gives each watchdog a thread that waits on a condition variable until the deadline passes or the
 * handle is dropped, and shuts the socket down only in the first case. Handle and thread share a
 * Channel, whose closed flag tells the two apart. The destructor and move assignment both go
 * through stop(), which sets the flag, wakes the thread and joins it.
 */
#include "moor-core/net/socket_deadline_watchdog.h"

#include <sys/socket.h>

#include <system_error>

#include "moor-core/base/mutex.h"
#include "moor-core/base/thread_name.h"

namespace moor {

// Nothing is ever sent; closing it is the one message.
struct SocketDeadlineWatchdog::Channel {
  Mutex mutex;
  CondVar closed_changed;
  bool closed GUARDED_BY(mutex) = false;
};

namespace {

void watch_socket_deadline(std::shared_ptr<SocketDeadlineWatchdog::Channel> channel, SocketFd socket,
                           MonotonicInstant deadline) {
  set_thread_name("quillmoor-socket-deadline");
  bool expired = false;
  {
    MutexLock lock(channel->mutex);
    expired = !channel->closed_changed.wait_until(channel->mutex, deadline,
                                                  [&]() REQUIRES(channel->mutex) { return channel->closed; });
  }
  // Shutdown reaches the connection behind the caller's descriptor too; merely closing this
  // duplicate would leave the caller blocked.
  if (expired) (void)::shutdown(socket.get(), SHUT_RDWR);
}

}  // namespace

SocketDeadlineWatchdog::SocketDeadlineWatchdog(std::shared_ptr<Channel> channel, std::thread thread)
    : m_channel(std::move(channel)), m_thread(std::move(thread)) {}

SocketDeadlineWatchdog& SocketDeadlineWatchdog::operator=(SocketDeadlineWatchdog&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first, since assigning over a joinable std::thread terminates
    // the program.
    stop();
    m_channel = std::move(other.m_channel);
    m_thread = std::move(other.m_thread);
  }
  return *this;
}

SocketDeadlineWatchdog::~SocketDeadlineWatchdog() { stop(); }

void SocketDeadlineWatchdog::stop() {
  // A moved-from handle has a null channel and no joinable thread, so stopping it does nothing.
  if (m_channel) {
    {
      MutexLock lock(m_channel->mutex);
      m_channel->closed = true;
    }
    m_channel->closed_changed.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
  m_channel.reset();
}

Result<SocketDeadlineWatchdog> start_socket_deadline_watchdog(SocketFd socket_duplicate, MonotonicInstant deadline) {
  auto channel = std::make_shared<SocketDeadlineWatchdog::Channel>();
  try {
    // The channel is copied here because the handle returned below needs it as well.
    std::thread thread(watch_socket_deadline, channel, std::move(socket_duplicate), deadline);
    return SocketDeadlineWatchdog(std::move(channel), std::move(thread));
  } catch (const std::system_error& e) {
    return Error::from_errno(e.code().value());
  }
}

}  // namespace moor
