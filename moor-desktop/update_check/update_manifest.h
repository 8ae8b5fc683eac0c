#pragma once

// The update manifest of the update endpoint and the choice of an offered
// update from it.
//
// Threads: stateless; call from any thread. Error texts are built in the
// calling thread's interface language.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/url/url.h"
#include "moor-desktop/update_check/semantic_version.h"

namespace moor::desktop {

// One package of a release for one target.
struct Asset {
  std::string signature;  // the package's minisign signature text
  std::string url;        // the package address, checked when chosen

  static constexpr auto json_record();
};

// The JSON document of the update endpoint. Keys the reader does not know are
// skipped; a known key given twice is refused.
struct UpdateManifest {
  std::string version;  // a semantic version, optionally after one or more "v"
  std::optional<std::string> pub_date;
  std::optional<std::string> notes;
  std::map<std::string, Asset> platforms;  // by target key; absent: empty

  static constexpr auto json_record();
};

// An offered update.
struct UpdateInfo {
  SemanticVersion version;
  moor::Url url;
  std::string signature;
  std::optional<std::string> notes;
  std::int64_t pub_date = 0;  // seconds since 1970-01-01T00:00:00Z

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The redirects the update request follows at most.
inline constexpr std::size_t kMaxUpdateRedirects = 4;

// Reads the whole body. Failure: the JSON reader's error (kind Json, its
// text with line and column).
[[nodiscard]] moor::Result<UpdateManifest> parse_update_manifest(std::string_view body);

// Parses the text as a URL that must use https and carry no user name or
// password. Failure: the URL parser's error, or "The update URL must use
// HTTPS".
[[nodiscard]] moor::Result<moor::Url> require_https_update_url(std::string_view text);

// The redirect rule of the update request: follow `next` when at most
// kMaxUpdateRedirects URLs were visited so far (the request's own URL and
// each redirect followed) and `next` passes require_https_update_url.
// Failure: "Invalid update redirect".
[[nodiscard]] moor::Result<void> check_update_redirect(const moor::Url& next, const std::vector<moor::Url>& visited);

// The offered update for `target` when the manifest's version is newer than
// `current`; none when it is not newer or the manifest has no package for
// the target. Failures: the version's parse error; "The update is missing
// its release date"; the date's parse error; "Invalid release date" (before
// 1970); "Missing update signature"; the package URL's error of
// require_https_update_url.
[[nodiscard]] moor::Result<std::optional<UpdateInfo>> select_update_asset(const UpdateManifest& manifest,
                                                                          const SemanticVersion& current,
                                                                          std::string_view target);

}  // namespace moor::desktop
