#pragma once

#include <memory>

#include "moor-core/base/result.h"
#include "moor-core/cancel/cancel_token.h"

namespace moor {

// A connected socket registered with a CancelToken. It owns a duplicate
// descriptor of the socket (never the caller's descriptor number, which could
// be closed and reused for something else); shutting the duplicate down ends
// the connection of the original too. The registering code keeps the only
// strong reference; dropping it closes the duplicate and unregisters.
class SocketRegistration {
 public:
  // Takes ownership of `duplicate_fd`.
  explicit SocketRegistration(int duplicate_fd) : m_fd(duplicate_fd) {}
  ~SocketRegistration();
  SocketRegistration(const SocketRegistration&) = delete;
  SocketRegistration& operator=(const SocketRegistration&) = delete;

  // shutdown(SHUT_RDWR) on the duplicate; failures are ignored. Any thread.
  void shut_down() const;

 private:
  int m_fd;
};

using SocketRegistrationPtr = std::shared_ptr<SocketRegistration>;

// Registers the connected socket `fd` with the calling thread's current token.
// Returns null (success, nothing kept) when the thread has no current token;
// the I/O form of Cancelled when the token is cancelled (nothing kept); the
// I/O error when the descriptor cannot be duplicated. A token cancelled after
// a successful registration shuts the socket down, so a blocked recv/send on
// `fd` returns at once. The caller keeps `fd`; the registration keeps its own
// duplicate. Any thread.
[[nodiscard]] Result<SocketRegistrationPtr> register_cancel_socket(int fd);

}  // namespace moor
