#pragma once

#include <string_view>

#include "moor-core/base/error.h"

namespace moor::crypto {

// The error of a failed OpenSSL call: kind Tls, code() the first queued
// OpenSSL error (0 when the queue was empty), the text naming the call and
// OpenSSL's reason. Drains the calling thread's OpenSSL error queue.
[[nodiscard]] Error openssl_error(std::string_view call);

}  // namespace moor::crypto
