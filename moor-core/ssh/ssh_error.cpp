/*
 * Turns libssh2 result codes into Error values. Channel calls go through ssh_channel_error, which
 * picks out EAGAIN and leaves the rest to ssh_error; that one puts cancellation first, then
 * attaches the message, the code and the transient mark. The one-time library setup is here too.
 */
#include "moor-core/ssh/ssh_error.h"

#include <mutex>
#include <string>

#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/openssl_exit.h"

namespace moor::ssh {
namespace {

constexpr TextPair kWouldBlock{"операция SSH ждёт сети", "the SSH call would block"};

}  // namespace

bool is_transient_ssh_code(int code) {
  switch (code) {
    case LIBSSH2_ERROR_SOCKET_SEND:
    case LIBSSH2_ERROR_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_DISCONNECT:
    case LIBSSH2_ERROR_CHANNEL_CLOSED:
    case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
    case LIBSSH2_ERROR_SOCKET_TIMEOUT:
    case LIBSSH2_ERROR_SOCKET_RECV: return true;
    default: return false;
  }
}

bool is_ssh_session_timeout(const Error& error) {
  // LIBSSH2_ERROR_SOCKET_TIMEOUT does not count, although it is transient as well.
  return error.find([](const Error& e) { return e.code_of(CodeLibrary::Libssh2) == LIBSSH2_ERROR_TIMEOUT; }) !=
         nullptr;
}

Error ssh_error(LIBSSH2_SESSION* session, int code) {
  if (current_token_is_cancelled()) return Error::cancelled();
  std::string text;
  if (session != nullptr) {
    char* message = nullptr;
    int length = 0;
    // The last argument 0 leaves the buffer with the session: it must not be freed, and it is
    // copied before another call can replace it.
    libssh2_session_last_error(session, &message, &length, 0);
    if (message != nullptr && length > 0) text.assign(message, static_cast<std::size_t>(length));
  }
  if (text.empty()) text = "libssh2 error " + std::to_string(code);
  Error error(ErrorKind::Ssh, std::move(text));
  error.set_library_code(CodeLibrary::Libssh2, code).set_transient(is_transient_ssh_code(code));
  return error;
}

Error ssh_channel_error(LIBSSH2_SESSION* session, int code) {
  // Tested before ssh_error, so a cancelled token does not turn EAGAIN into a cancellation.
  if (code == LIBSSH2_ERROR_EAGAIN)
    return Error(ErrorKind::WouldBlock, kWouldBlock.str()).set_library_code(CodeLibrary::Libssh2, code);
  return ssh_error(session, code);
}

void ensure_libssh2_initialized() {
  static std::once_flag once;
  // libssh2_init is not thread-safe; sessions would otherwise call it lazily.
  std::call_once(once, [] {
    // Runs inside the same once-block and ahead of libssh2_init; concurrent callers wait until
    // both are done.
    crypto::keep_openssl_until_exit();
    libssh2_init(0);
  });
}

}  // namespace moor::ssh
