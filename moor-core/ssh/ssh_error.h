#pragma once

#include <libssh2.h>

#include "moor-core/base/error.h"

namespace moor::ssh {

// The one place where libssh2's session codes become error values.
//
// Returns Error::cancelled() when the calling thread's current token is
// cancelled: a Stop shuts the registered socket down, which is how a blocked
// libssh2 call ends, so whatever code it left is the Stop's. Otherwise kind
// Ssh with the libssh2 code as its CodeLibrary::Libssh2 code (negative, LIBSSH2_ERROR_*) and the
// session's last error message as text (or "libssh2 error N" when it has
// none), transient when is_transient_ssh_code says so. `session` may be
// null. Calling thread's session only.
[[nodiscard]] Error ssh_error(LIBSSH2_SESSION* session, int code);

// A channel call's code on a non-blocking session: LIBSSH2_ERROR_EAGAIN is
// kind WouldBlock with that code (call again later), any other code what
// ssh_error makes of it.
[[nodiscard]] Error ssh_channel_error(LIBSSH2_SESSION* session, int code);

// Whether a libssh2 session code means the connection broke or stalled
// (sending, receiving, a time-out, a disconnect, a closed channel): a new
// session may work. Sign-in, host key and SFTP protocol failures are final.
[[nodiscard]] bool is_transient_ssh_code(int code);

// Whether `error` or one of its causes is the session's own blocking
// time-out running out (libssh2_session_set_timeout): the limit the caller
// set passed, not the connection breaking. Any thread.
[[nodiscard]] bool is_ssh_session_timeout(const Error& error);

// Makes sure libssh2's global state is set up (once per process, thread-safe).
void ensure_libssh2_initialized();

}  // namespace moor::ssh
