/*
 * Looks for Chromium at its fixed path, treating a lookup error as not installed, and locates its
 * wrapper script.
 */
#include "moor-core/testing/chromium_peer.h"

#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

bool chromium_installed() {
  std::error_code ec;
  return std::filesystem::exists("/usr/lib/chromium/chromium", ec);
}

std::filesystem::path chromium_wrapper() { return source_dir() / "testing/peers/chromium_as_user.sh"; }

}  // namespace moor::testing
