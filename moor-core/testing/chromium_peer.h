#pragma once

#include <cstdlib>
#include <filesystem>

#include "moor-core/testing/require.h"

namespace moor::testing {

// Debian's Chromium, which the browser tests run.
[[nodiscard]] bool chromium_installed();

// testing/peers/chromium_as_user.sh: runs that browser with its sandbox on,
// also when the tests run as root. Point QUILLMOOR_CHROMIUM (or a child's
// environment) at it.
[[nodiscard]] std::filesystem::path chromium_wrapper();

}  // namespace moor::testing

// In a test body or SetUp: fails in CI and skips elsewhere when Chromium is
// not installed; otherwise points QUILLMOOR_CHROMIUM at the wrapper.
#define MOOR_REQUIRE_CHROMIUM()                                                     \
  do {                                                                              \
    MOOR_REQUIRE(::moor::testing::chromium_installed(),                             \
                 "Chromium is not installed (scripts/install-deps.sh --test)");     \
    ::setenv("QUILLMOOR_CHROMIUM", ::moor::testing::chromium_wrapper().c_str(), 1); \
  } while (false)
