#pragma once

// RFC 3339 date-times as update manifests write them: "YYYY-MM-DDTHH:MM:SS",
// optional fraction, then "Z" or an offset "+HH:MM" / "-HH:MM". A space or a
// lower-case "t" also stands between date and time, a lower-case "z" for
// "Z", and U+2212 for the minus of an offset; a leap second (60) counts as
// the second before it.
//
// Threads: stateless; call from any thread.

#include <cstdint>
#include <string_view>

#include "moor-core/base/result.h"

namespace moor::desktop {

// Seconds since 1970-01-01T00:00:00Z, rounded down (negative before it).
// Failure: kind InvalidInput with the parser's text: "premature end of
// input", "input contains invalid characters", "input is out of range" or
// "trailing input".
[[nodiscard]] moor::Result<std::int64_t> parse_rfc3339_seconds(std::string_view text);

}  // namespace moor::desktop
