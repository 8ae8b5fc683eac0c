/*
 * Closes a descriptor at most once, as -1 marks it gone.
 */
#include "moor-core/net/socket_fd.h"

#include <unistd.h>

namespace moor {

void SocketFd::reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace moor
