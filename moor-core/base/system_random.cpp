/*
 * Fills a span with kernel random bytes by calling getrandom in a loop, shrinking the span until
 * nothing is left.
 */
#include "moor-core/base/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace moor {

Result<void> system_random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace moor
