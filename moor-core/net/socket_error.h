#pragma once

#include <chrono>

#include "moor-core/base/result.h"
#include "moor-core/net/socket_fd.h"

namespace moor {

// The I/O error of a failed read or write on a blocking socket. A socket
// whose SO_RCVTIMEO / SO_SNDTIMEO time-out ran out reports EAGAIN on Linux;
// that becomes kind TimedOut (with the system text and os_code EAGAIN), so
// the retry rule treats it as the transient time-out that it is. Every other
// errno maps as Error::from_errno does.
[[nodiscard]] Error socket_io_error(int errnum);

// Sets the read and write time-outs of a blocking socket (zero: none).
// Fails with the system error. Any thread.
Result<void> set_socket_timeouts(int fd, std::chrono::microseconds read, std::chrono::microseconds write);

// A duplicate of `fd` (close-on-exec), for a registration or a watchdog that
// must own its own descriptor. Fails with the system error.
[[nodiscard]] Result<SocketFd> duplicate_socket(int fd);

}  // namespace moor
