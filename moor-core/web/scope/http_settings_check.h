#pragma once

// The checks of a site source before anything is fetched: run by the project
// editor, before a project is saved or tested, and by the crawl step.
// Each check ends at the first failure with one user text (kind Message,
// calling thread's language) and changes nothing: values outside their range
// are refused, never clamped. Neither touches the disk or the network.

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/http_options.h"

namespace moor::web {

// Bounds of max_pages (1-1000), max_depth (0-10), max_megabytes (1-2048) and
// parallel_downloads (1-16), in that order, then validate_http_lists.
[[nodiscard]] Result<void> check_http_limits(const HttpOptions& options);

// check_http_limits, parse_start_url of `start_url`, the HTTPS rule for Basic
// and cookies ("Use an HTTPS start URL for HTTP Basic and cookies"),
// build_crawl_scope, and the scope check of the start URL in the role Start
// (its reason text as a new error without a cause). Success or the first error.
[[nodiscard]] Result<void> validate_http_source(const HttpOptions& options, std::string_view start_url);

}  // namespace moor::web
