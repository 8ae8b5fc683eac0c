/*
 * Maps errno values of blocking sockets to Error, sets the kernel's time-outs on them and
 * duplicates descriptors.
 */
#include "moor-core/net/socket_error.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace moor {
namespace {

timeval to_timeval(std::chrono::microseconds d) {
  timeval tv{};
  // Splits whole seconds from the rest, as tv_usec must stay below one million: 1,500,000 us gives
  // 1 s and 500,000 us.
  tv.tv_sec = static_cast<time_t>(d.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(d.count() % 1000000);
  return tv;
}

}  // namespace

Error socket_io_error(int errnum) {
  Error e = Error::from_errno(errnum);
  if (errnum == EAGAIN || errnum == EWOULDBLOCK) return Error(ErrorKind::TimedOut, e.text()).set_os_code(errnum);
  return e;
}

Result<void> set_socket_timeouts(int fd, std::chrono::microseconds read, std::chrono::microseconds write) {
  const timeval r = to_timeval(read);
  const timeval w = to_timeval(write);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return Error::from_errno(errno);
  // If this second call fails, the read time-out set above stays in force.
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) != 0) return Error::from_errno(errno);
  return ok();
}

Result<SocketFd> duplicate_socket(int fd) {
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return Error::from_errno(errno);
  return SocketFd(dup);
}

}  // namespace moor
