#pragma once

// The update channel of the program and the check against it.
//
// Threads: update_channel_configured from any thread; check_for_update
// blocks on the network and runs on an operation thread.
// Error texts follow the calling thread's interface language.

#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-desktop/update_check/update_fetch.h"
#include "moor-desktop/update_check/update_manifest.h"

namespace moor::desktop {

// The platform, the architecture and the target key that the endpoint's
// placeholders and the manifest's platforms name.
inline constexpr std::string_view kUpdatePlatform = "windows";
inline constexpr std::string_view kUpdateArch = "x86_64";
inline constexpr std::string_view kUpdateTarget = "windows-x86_64";

// Where updates are asked for: the endpoint URL (may hold the placeholders
// "{{current_version}}", "{{target}}" and "{{arch}}") and the public key
// that signs packages. The program's channel is fixed at build time; tests
// hand in their own.
struct UpdateChannel {
  std::string url;
  std::string public_key;
  UpdateFetchSettings fetch;
};

// Success when both the URL and the key hold something besides white space;
// otherwise "An update channel is not configured for this build."
[[nodiscard]] moor::Result<void> update_channel_configured(const UpdateChannel& channel);

// Asks the channel's endpoint at its URL with every placeholder replaced (the
// running version, the platform and the architecture): none when there is
// no newer version for this target (204 included), else the offered update. Failures: the channel's,
// fetch_update_manifest's, the manifest reader's and select_update_asset's.
[[nodiscard]] moor::Result<std::optional<UpdateInfo>> check_for_update(const UpdateChannel& channel);

}  // namespace moor::desktop
