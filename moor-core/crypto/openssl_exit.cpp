#include "moor-core/crypto/openssl_exit.h"

#include <openssl/crypto.h>

namespace moor::crypto {

void keep_openssl_until_exit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

namespace {

// Before main(), so before anything has used OpenSSL: only the first
// initialisation decides whether the exit handler is registered.
const bool kKeptUntilExit = (keep_openssl_until_exit(), true);

}  // namespace

}  // namespace moor::crypto
