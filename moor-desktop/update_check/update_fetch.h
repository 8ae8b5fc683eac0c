#pragma once

// The HTTPS request of the update check: one GET, blocking, with redirects
// followed by hand under check_update_redirect, a connect limit, a limit on
// the whole exchange (every redirect and the body included) and a bounded
// body read. TLS trusts the system's store plus, when set, the certificates
// of one extra PEM file. Proxies come from the environment as for every
// other HTTP request of the program.
//
// Threads: any thread that may block (the operation thread of the check);
// nothing is shared between calls.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::desktop {

// The body is read up to one byte past this; more is refused.
inline constexpr std::size_t kMaxUpdateManifestBytes = 262'144;

struct UpdateFetchLimits {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
};

struct UpdateFetchSettings {
  UpdateFetchLimits limits;
  // Certificates trusted besides the system's store.
  std::optional<std::filesystem::path> extra_ca_file;
};

// Fetches the manifest body, or none when the endpoint answers 204.
// Failures, in the order they are met: the extra CA file cannot be read or
// holds no certificate; the URL's error of require_https_update_url; a
// transport failure ("error sending request for url (…)" caused by
// libcurl's error, time-outs included); a refused redirect ("error following
// redirect for url (…)" caused by "Invalid update redirect"); a status of
// 400 to 599 ("HTTP status client error (404 Not Found) for url (…)"); a
// body over kMaxUpdateManifestBytes ("The update manifest is too large"); a
// body that broke off ("error reading response body for url (…)").
[[nodiscard]] moor::Result<std::optional<std::string>> fetch_update_manifest(std::string_view url,
                                                                             const UpdateFetchSettings& settings);

}  // namespace moor::desktop
