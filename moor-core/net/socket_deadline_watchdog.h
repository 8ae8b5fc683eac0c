#pragma once

#include <memory>
#include <thread>

#include "moor-core/base/result.h"
#include "moor-core/net/socket_fd.h"
#include "moor-core/net/tcp_connect.h"

namespace moor {

// Guards one blocking operation on a socket: a "quillmoor-socket-deadline"
// thread shuts the socket down if the deadline passes before the handle is
// dropped, which ends a blocked read or write with an error or end of
// stream; the caller then compares the time with its deadline and reports its
// own time-limit error. Dropping the handle wakes the thread and waits for it
// to end, so no late shutdown can hit a socket that the caller goes on using.
// Created, used and dropped on one thread.
class SocketDeadlineWatchdog {
 public:
  SocketDeadlineWatchdog(SocketDeadlineWatchdog&&) noexcept = default;
  SocketDeadlineWatchdog& operator=(SocketDeadlineWatchdog&&) noexcept;
  SocketDeadlineWatchdog(const SocketDeadlineWatchdog&) = delete;
  SocketDeadlineWatchdog& operator=(const SocketDeadlineWatchdog&) = delete;
  ~SocketDeadlineWatchdog();

  struct Channel;

 private:
  friend Result<SocketDeadlineWatchdog> start_socket_deadline_watchdog(SocketFd, MonotonicInstant);
  SocketDeadlineWatchdog(std::shared_ptr<Channel> channel, std::thread thread);
  void stop();

  std::shared_ptr<Channel> m_channel;
  std::thread m_thread;
};

// Starts the watchdog; it owns `socket_duplicate` (see duplicate_socket) and
// closes it when it ends. A deadline already past shuts the socket down at
// once. Fails with the system error of starting a thread (the duplicate is
// then closed). Any thread.
[[nodiscard]] Result<SocketDeadlineWatchdog> start_socket_deadline_watchdog(SocketFd socket_duplicate,
                                                                            MonotonicInstant deadline);

}  // namespace moor
