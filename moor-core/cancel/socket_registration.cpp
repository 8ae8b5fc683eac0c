#include "moor-core/cancel/socket_registration.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace moor {

SocketRegistration::~SocketRegistration() {
  if (m_fd >= 0) ::close(m_fd);
}

void SocketRegistration::shut_down() const { (void)::shutdown(m_fd, SHUT_RDWR); }

Result<SocketRegistrationPtr> register_cancel_socket(int fd) {
  const CancelTokenPtr& token = current_cancel_token_slot();
  if (!token) return SocketRegistrationPtr();
  // Refuse early without making a duplicate; add_socket repeats the test
  // under the token's lock, which is the one that counts.
  if (token->is_cancelled()) return cancelled_io_error();
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return Error::from_errno(errno);
  auto registration = std::make_shared<SocketRegistration>(duplicate);
  TRY(token->add_socket(registration));
  return registration;
}

}  // namespace moor
