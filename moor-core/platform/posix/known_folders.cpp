/*
 * Finds the user's home and data folders, accepting absolute paths only; the data folder falls
 * back to one below home.
 */
#include "moor-core/platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace moor::platform {

std::optional<std::filesystem::path> local_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    // An unset, empty or relative HOME falls back to the password database entry of the real user
    // id.
    struct passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home);
}

}  // namespace moor::platform
