#pragma once

// The five list settings of a crawl (additional start URLs, CDN origins,
// include and exclude paths, resource types): their syntax check and the
// parsing of the CDN origins.

#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/http_options.h"
#include "moor-core/url/url.h"

namespace moor::web {

inline constexpr std::size_t kMaxHttpListEntries = 32;
inline constexpr std::size_t kMaxHttpListEntryBytes = 4096;

// Success, or the first failing message (kind Message, calling thread's
// language): list sizes first (additional_urls, cdn_origins, include_paths,
// exclude_paths, resource_types: at most 32 entries of 1 to 4096 bytes), then
// the path syntax (include, then exclude paths), then the media types.
// Any thread.
[[nodiscard]] Result<void> validate_http_lists(const HttpOptions& options);

// Every text in order through validate_cdn_origin; the first error is the result.
[[nodiscard]] Result<std::vector<Url>> parse_cdn_origins(const std::vector<std::string>& texts);

}  // namespace moor::web
