#pragma once

// Semantic versions (major.minor.patch, an optional pre-release after "-"
// and optional build metadata after "+"), as update manifests write them.
//
// Ordering: major, minor and patch by number; then the pre-release (a
// version without one ranks above the same version with one; identifiers
// compared one by one, numeric ones by value and below alphanumeric ones,
// alphanumeric ones byte by byte, a shorter list below a longer one with
// the same start); then the build metadata (none ranks lowest; numeric
// identifiers by value, then by their length with leading zeros).
//
// Threads: stateless; call from any thread.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::desktop {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers; empty: a release
  std::string build;  // dot-separated identifiers; empty: none

  // Parses exactly the grammar above, nothing before or after it. Failure:
  // kind InvalidInput with the parser's text, for example "unexpected end of
  // input while parsing minor version number" or "invalid leading zero in
  // pre-release identifier".
  static moor::Result<SemanticVersion> parse(std::string_view text);

  // "1.2.3", "-pre" and "+build" when present.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

}  // namespace moor::desktop
