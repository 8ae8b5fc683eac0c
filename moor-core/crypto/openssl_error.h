#pragma once

#include <string>
#include <string_view>

#include "moor-core/base/error.h"

namespace moor::crypto {

// The first error OpenSSL queued on the calling thread: its code (0 when the
// queue was empty) and OpenSSL's text for it (empty then). Drains the
// queue, so a later call does not see this failure's leftovers.
struct OpenSslFailure {
  unsigned long code = 0;
  std::string reason;
};
[[nodiscard]] OpenSslFailure take_openssl_failure();

// The error of a failed OpenSSL call: kind Tls (final: OpenSSL refused, it
// did not lose a connection), CodeLibrary::OpenSsl code the first queued OpenSSL error (0 when
// the queue was empty), the text naming the call and OpenSSL's reason.
// Drains the calling thread's OpenSSL error queue.
[[nodiscard]] Error openssl_error(std::string_view call);

}  // namespace moor::crypto
