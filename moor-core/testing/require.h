#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace moor::testing {

// True when running in CI (CI=true), where a missing test peer or facility is
// a failure, never a skip.
[[nodiscard]] inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace moor::testing

// In a test body or SetUp: when `available` (anything that tests as a bool:
// a peer's started(), an optional, a pointer) is false, fails the test in CI
// and skips it elsewhere, saying `missing` (which may chain further << parts).
// Like GTEST_SKIP and FAIL it returns from the current function, so a helper
// that uses it does not stop the test that called it; in a derived fixture's
// SetUp, check IsSkipped() and HasFatalFailure() after the base's SetUp.
#define MOOR_REQUIRE(available, missing)               \
  do {                                                 \
    if (!(available)) {                                \
      if (::moor::testing::in_ci()) FAIL() << missing; \
      GTEST_SKIP() << missing;                         \
    }                                                  \
  } while (false)
