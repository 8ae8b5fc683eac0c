/*
 * Gates what joins the crawl queue and leaves a note for what it turns away. Refusals by scope or
 * depth become omissions, whose counter keeps rising after the list is full. Reaching the URL cap
 * raises an issue instead, which also marks the report partial.
 */
#include "moor-core/web/scope/crawl_admission.h"

#include "moor-core/texts/web_texts.h"

namespace moor::web {

void add_report_issue(crawl::Report& report, std::string_view url, std::string reason) {
  if (report.issues.size() < kMaxReportIssues) {
    report.issues.push_back(crawl::Issue{std::string(url), std::move(reason)});
  }
  report.partial = true;
}

void add_omission(crawl::Report& report, std::string_view url, std::string reason) {
  ++report.omitted_count;
  if (report.omissions.size() < kMaxReportOmissions) {
    report.omissions.push_back(crawl::Issue{std::string(url), std::move(reason)});
  }
}

void admit(std::deque<crawl::CrawlJob>& queue, crawl::SeenRequests& seen, crawl::Report& report,
           const CrawlScope& scope, crawl::CrawlJob entry) {
  if (const std::optional<ScopeRefusal> refusal = scope_refusal(scope, entry.url, entry.role)) {
    if (*refusal == ScopeRefusal::OutsideSite || *refusal == ScopeRefusal::OutsideSection) ++report.skipped_external;
    add_omission(report, entry.url.href(), scope_refusal_text(*refusal));
    return;
  }
  if (entry.depth > report.limits.max_depth) {
    ++report.depth_limited;
    add_omission(report, entry.url.href(), texts::kBeyondConfiguredLinkDepth.str());
    return;
  }
  // The role and depth stay out of the key, so the first accepted entry for a URL and header pair
  // fixes both.
  crawl::SavedRequestKey key{entry.url, entry.headers};
  // Tested before the cap, so a known request stays silent even when the set is full.
  if (seen.contains(key)) return;
  if (seen.size() >= kMaxDiscoveredUrls) {
    add_report_issue(report, entry.url.href(), texts::kCrawlReachedDiscoveredUrlLimit.str());
    return;
  }
  seen.insert(std::move(key));
  queue.push_back(std::move(entry));
}

}  // namespace moor::web
