#include "moor-core/crypto/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "moor-core/crypto/openssl_error.h"

namespace moor::crypto {

Result<void> random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    std::size_t n = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return openssl_error("RAND_bytes");
    out = out.subspan(n);
  }
  return ok();
}

}  // namespace moor::crypto
