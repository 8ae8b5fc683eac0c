#pragma once

#include <cstdlib>

namespace moor::testing {

// True when the test runs inside the private D-Bus session that
// testing/peers/secret_service_session.sh starts, with its unlocked Secret
// Service; for MOOR_REQUIRE.
[[nodiscard]] inline bool in_private_session_bus() { return std::getenv("MOOR_SECRET_SERVICE") != nullptr; }

}  // namespace moor::testing
