#pragma once

#include <cstdint>

namespace moor::testing {

// A TCP port on 127.0.0.1 that was free a moment ago (bound, read, released).
[[nodiscard]] std::uint16_t free_loopback_port();

// Waits until something accepts TCP connections on 127.0.0.1:port; false
// after timeout_ms.
[[nodiscard]] bool wait_for_port(std::uint16_t port, int timeout_ms);

}  // namespace moor::testing
