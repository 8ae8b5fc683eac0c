#pragma once

// Admission of new crawl queue entries, and the report notes that admission
// and the sitemap discovery leave for what they turn away.
//
// Threads: the crawl's job thread, between fetch batches; the queue, the seen
// set and the report are never touched by two threads at once.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "moor-core/records/crawl_checkpoint.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

inline constexpr std::size_t kMaxReportIssues = 500;
inline constexpr std::size_t kMaxReportOmissions = 500;
inline constexpr std::size_t kMaxDiscoveredUrls = 2000;

// Appends {url, reason} while the report lists fewer than 500 issues; marks
// the report partial in every case.
void add_report_issue(crawl::Report& report, std::string_view url, std::string reason);
// Adds one to omitted_count; appends {url, reason} while fewer than 500 are listed.
void add_omission(crawl::Report& report, std::string_view url, std::string reason);

// Decides whether `entry` joins the back of `queue`, in this order:
//  1. check_scope with the entry's role: a refusal records an omission with
//     its reason (and counts in skipped_external when outside the site or the
//     section);
//  2. a depth above the report's max_depth counts in depth_limited and
//     records "Beyond the configured link depth";
//  3. a request key already in `seen` is dropped silently;
//  4. with 2000 or more keys seen, the issue "The crawl reached the discovered
//     URL limit" is recorded and the entry dropped;
//  5. otherwise the key joins `seen` and the entry the queue.
void admit(std::deque<crawl::CrawlJob>& queue, crawl::SeenRequests& seen, crawl::Report& report,
           const CrawlScope& scope, crawl::CrawlJob entry);

}  // namespace moor::web
