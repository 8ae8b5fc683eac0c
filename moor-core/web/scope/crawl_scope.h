#pragma once

// The scope of one crawl and the single scope check that every URL the crawl
// requests, follows or queues goes through.
//
// Threads: a CrawlScope is built and settled on the crawl's job thread; the
// checks only read it and may run anywhere. Reason texts are chosen by the
// calling thread's interface language at the time of the check; callers tell
// "outside the site" and "outside the section" apart by those texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/http_options.h"
#include "moor-core/url/url.h"

namespace moor::web {

struct CrawlScope {
  // The start URL; once the start page is fetched, its final URL.
  Url site;
  // The section roots: the start URL, then the accepted additional start URLs.
  std::vector<Url> starts;
  // The configured CDN origins, path "/", in configured order.
  std::vector<Url> cdn_origins;
  // The crawl's settings (section, path filters, resource types); never null.
  std::shared_ptr<const HttpOptions> options;
  // True once `site` holds the start page's final URL.
  bool settled = false;
};

// Plain origin equality (scheme, host, port).
[[nodiscard]] bool same_origin(const Url& a, const Url& b);
// The hosts are equal once a leading "www." is removed from each; https on
// `site` to http on `url` never is; the effective ports are equal, or `site`
// is http on 80 while `url` is https on 443.
[[nodiscard]] bool same_site(const Url& site, const Url& url);

// Builds the scope from the parsed start URL. Fails with the first additional
// start URL that does not parse (parse_start_url's text) or is on another site
// ("An additional start URL must belong to the same site as the primary URL"),
// or with the first bad CDN origin. Additional URLs equal to one already taken
// are dropped.
[[nodiscard]] Result<CrawlScope> build_crawl_scope(const Url& start, std::shared_ptr<const HttpOptions> options);

// Why the scope refuses a URL.
enum class ScopeRefusal : std::uint8_t {
  OutsideSite,     // "Blocked a link outside the site"
  HttpsToHttp,     // "Blocked a redirect from HTTPS to HTTP"
  OutsideSection,  // "Blocked a request outside the site section"
  PathFilter,      // "The URL is excluded by the path filter"
};

// The reason's text (above) in the calling thread's language.
[[nodiscard]] std::string scope_refusal_text(ScopeRefusal refusal);

// Nothing when `url` may be requested in `role`, else why not. Pure.
[[nodiscard]] std::optional<ScopeRefusal> scope_refusal(const CrawlScope& scope, const Url& url,
                                                        crawl::ResourceRole role);

// scope_refusal as its text, for the callers that only report it.
[[nodiscard]] std::optional<std::string> check_scope(const CrawlScope& scope, const Url& url,
                                                     crawl::ResourceRole role);

// The section prefix rule shared by the section and both path filters: both
// texts percent-decoded; equal, or `path` starts with `prefix` and either the
// prefix ends with "/" or the path's next byte is "/". Case matters.
[[nodiscard]] bool path_in_section(std::string_view prefix, std::string_view path);

// Replaces `site` with the start page's final URL and marks the scope settled.
void settle_scope_site(CrawlScope& scope, Url final_url);

// The redirect rule of robots.txt requests: the hop has the requested URL's
// origin, or (while unsettled) both are on the site of `site`.
[[nodiscard]] bool robots_hop_allowed(const CrawlScope& scope, const Url& requested, const Url& hop);

// `site` with the path and query of an additional start URL. Fails with
// "Blocked a redirect from HTTPS to HTTP" when the additional URL is https and
// the site is not, and with the complete-URL hint when the path cannot be kept.
[[nodiscard]] Result<Url> rebase_start_url(const Url& site, const Url& additional);

// The resource_types filter: an empty list allows everything; else an entry
// equal to the media type, or an entry "type/*" whose type matches, both
// ignoring ASCII case.
[[nodiscard]] bool resource_type_allowed(const CrawlScope& scope, std::string_view content_type);

}  // namespace moor::web
