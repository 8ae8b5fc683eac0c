#pragma once

// The small decisions the fetch, its retry wrapper and the crawl engine
// share: the size limit of a response, whether a response or a stored body is
// admitted into the crawl, the response headers kept for the browser, and
// reading a completed body back from the crawl store. HTML and CSS content
// types, origins and sites are the scope module's (content_type.h,
// crawl_scope.h).
//
// Threads: pure functions of their inputs and the thread's interface
// language, except read_completed_text (the workspace's thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/web/download/fetched_resource.h"
#include "moor-core/web/persistence/crawl_workspace.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t kHtmlCssLimit = 33554432;
inline constexpr std::string_view kDefaultContentType = "application/octet-stream";

[[nodiscard]] std::string default_content_type(const std::optional<std::string>& content_type);
// The limit, capped at 32 MiB for HTML and CSS.
[[nodiscard]] std::uint64_t body_size_limit(std::uint64_t limit, std::string_view content_type);

// The refusal of a response, or nothing when it is admitted:
// HTML: in the roles Asset and Runtime the site must have the job URL's and
// the current URL's origin ("HTML on a CDN is outside the crawl"); without a
// page slot "The crawl reached the page limit" (reason PageLimitReached); an
// Asset must pass the scope check as a Page. Other types: the roles Start,
// Seed, Page and Asset pass the resource-type filter ("The asset type is
// excluded by the filter").
[[nodiscard]] std::optional<Error> admit_response(std::string_view content_type, const CrawlScope& scope,
                                                  crawl::ResourceRole role, const Url& job_url,
                                                  const Url& current_url, bool page_slot);

// A body already in the store as a fetch result: admitted as a response from
// its own URL, carrying the refusal if any. An admitted record over the
// effective limit fails with "The response exceeds the resource size limit".
[[nodiscard]] Result<FetchedResource> stored_resource_outcome(const crawl::StoredBody& body, const Url& job_url,
                                                              const CrawlScope& scope, crawl::ResourceRole role,
                                                              std::uint64_t size_limit, bool page_slot);
// The result built from a record (empty body, no refusal).
[[nodiscard]] FetchedResource resource_from_stored_body(const crawl::StoredBody& body);

// For each of content-security-policy, access-control-allow-origin,
// access-control-allow-credentials, cross-origin-resource-policy that the
// response has: the list's entries of that name are replaced by the
// response's visible-text values in order.
void keep_browser_headers(HeaderList& kept, const HeaderList& response_headers);
[[nodiscard]] HeaderList response_browser_headers(const HeaderList& response_headers);

// The completed body of a fetched resource, read whole from the store.
// Failure: "Missing completed HTTP body" (no record, or no matching body),
// the store's or the read's error.
[[nodiscard]] Result<std::string> read_completed_text(const FetchedResource& resource,
                                                      const CrawlWorkspace& workspace, const Url& job_url,
                                                      const crawl::RequestHeaders& headers);

}  // namespace moor::web
