/*
 * Chooses the sitemap documents a crawl reads and gathers page URLs from them, leaving the
 * fetching to the caller. begin fills m_pending, next_document moves one URL at a time into m_read
 * and hands it out, and take_answer either queues the entries of an index or adds pages to
 * m_found. begin has to run first, because next_document finishes discovery for good when the
 * queue is empty. A document that cannot be read becomes a report issue, so the remaining ones
 * still get their turn.
 */
#include "moor-core/web/sitemap/sitemap_discovery.h"

#include <algorithm>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/scope/crawl_admission.h"
#include "moor-core/web/sitemap/sitemap_document.h"
#include "moor-core/web/start_url.h"

namespace moor::web {
namespace {

// A linear search is enough here, as the queue is held to kMaxSitemapDocuments.
bool holds(const std::deque<Url>& list, const Url& url) {
  return std::any_of(list.begin(), list.end(), [&url](const Url& u) { return u.href() == url.href(); });
}

Result<SitemapDocument> read_answer(const Url& document, const Url& default_url, const SitemapAnswer& answer,
                                    bool& missing_default) {
  // A site need not have a sitemap at the default address, so 404 or 410 there counts as an empty
  // document. The same status for another address is an error.
  if (document.href() == default_url.href() && (answer.status == 404 || answer.status == 410)) {
    missing_default = true;
    return SitemapDocument{};
  }
  if (answer.status < 200 || answer.status > 299) {
    return Error(ErrorKind::Message, "HTTP " + std::to_string(answer.status));
  }
  return read_sitemap_document(answer.body, answer.content_type);
}

}  // namespace

// The scope is kept by reference and must outlive this object. Both paths begin with "/", so they
// replace the path of the site URL instead of extending it.
SitemapDiscovery::SitemapDiscovery(const CrawlScope& scope)
    : m_scope(scope),
      m_robots_url(MUST(Url::parse("/robots.txt", scope.site))),
      m_default_url(MUST(Url::parse("/sitemap.xml", scope.site))) {}

void SitemapDiscovery::begin(crawl::Report& report, const std::string* robots_text) {
  if (robots_text != nullptr) {
    for (std::string_view line : robots_sitemap_lines(*robots_text)) {
      Result<Url> url = parse_start_url(line);
      // Lines that do not parse, lie on another origin or repeat a queued URL are passed over
      // without an issue.
      if (!url || !same_origin(*url, m_scope.site) || holds(m_pending, *url)) continue;
      m_pending.push_back(std::move(*url));
      if (m_pending.size() >= kMaxSitemapDocuments) {
        add_report_issue(report, m_robots_url.href(), texts::kSitemapDocumentLimitWasReached.str());
        break;
      }
    }
  }
  // The default document is a fallback: one usable robots.txt line is enough to leave it out.
  if (m_pending.empty()) m_pending.push_back(m_default_url);
}

std::optional<Url> SitemapDiscovery::next_document(crawl::Report& report) {
  while (!m_finished && !m_pending.empty()) {
    Url document = std::move(m_pending.front());
    m_pending.pop_front();
    if (m_read.contains(document.href())) continue;
    // This limits the documents handed out in total, while take_index_entry limits those waiting.
    // With 10 read, 16 more may wait, but only 6 of them are handed out.
    if (m_read.size() >= kMaxSitemapDocuments) {
      add_report_issue(report, document.href(), texts::kSitemapDocumentLimitWasReached.str());
      m_finished = true;
      break;
    }
    // Marked on handing out, before the answer is known, so an index that lists itself is not
    // queued again.
    m_read.insert(document.href());
    return document;
  }
  m_finished = true;
  return std::nullopt;
}

Result<void> SitemapDiscovery::take_answer(crawl::Report& report, const Url& document,
                                           const Result<SitemapAnswer>& answer, const RobotsAsk& robots_allows,
                                           const std::function<bool()>& time_over, bool overloaded) {
  bool missing_default = false;
  Result<SitemapDocument> read = answer ? read_answer(document, m_default_url, *answer, missing_default)
                                        : Result<SitemapDocument>(answer.error());
  if (!read) {
    add_report_issue(report, document.href(), texts::kCouldNotReadSitemap.str() + ": " + read.error().chain_text());
    // Overload counts only after a failure; a document that was read is still processed.
    if (overloaded) m_finished = true;
    return ok();
  }
  // Makes one index record the limit issue once, however many entries follow. The loop goes on,
  // still testing cancellation and time.
  bool index_full = false;
  for (const Url& entry : read->locations) {
    TRY(check_cancelled());
    if (time_over()) {
      add_report_issue(report, document.href(), texts::kStoppedCrawlingAtUrlOrTimeLimit.str());
      m_finished = true;
      return ok();
    }
    if (read->kind == SitemapKind::Index) {
      if (!index_full) take_index_entry(report, document, entry, index_full);
      continue;
    }
    if (!TRY(take_page_entry(report, document, entry, robots_allows))) {
      m_finished = true;
      return ok();
    }
  }
  return ok();
}

void SitemapDiscovery::take_index_entry(crawl::Report& report, const Url& document, const Url& entry,
                                        bool& index_full) {
  if (!same_origin(entry, m_scope.site) || m_read.contains(entry.href()) || holds(m_pending, entry)) return;
  if (m_pending.size() >= kMaxSitemapDocuments) {
    add_report_issue(report, document.href(), texts::kSitemapDocumentLimitWasReached.str());
    index_full = true;
    return;
  }
  m_pending.push_back(entry);
}

// False when the page limit ends discovery.
Result<bool> SitemapDiscovery::take_page_entry(crawl::Report& report, const Url& document, const Url& entry,
                                               const RobotsAsk& robots_allows) {
  // Scope comes before robots.txt, so robots_allows is not asked about URLs that are refused
  // anyway. URLs outside the site or section are merely counted, while other refusals are recorded
  // with their reason.
  if (const std::optional<ScopeRefusal> refusal = scope_refusal(m_scope, entry, crawl::ResourceRole::Page)) {
    if (*refusal == ScopeRefusal::OutsideSite || *refusal == ScopeRefusal::OutsideSection) {
      ++report.skipped_external;
    } else {
      refuse(report, entry, scope_refusal_text(*refusal));
    }
    return true;
  }
  if (!TRY(robots_allows(entry))) {
    refuse(report, entry, texts::kBlockedByRobotsTxt.str());
    return true;
  }
  // A page listed in two sitemaps is taken once, and the repeat cannot trigger the URL limit.
  if (m_pages.contains(entry.href())) return true;
  m_pages.insert(entry.href());
  // Tested after the duplicate check, so a full list ends discovery only when a new URL arrives.
  if (m_found.size() >= kMaxDiscoveredUrls) {
    add_report_issue(report, document.href(), texts::kCrawlReachedDiscoveredUrlLimit.str());
    return false;
  }
  m_found.push_back(entry);
  return true;
}

void SitemapDiscovery::refuse(crawl::Report& report, const Url& entry, std::string reason) {
  // A new reason starts at zero. The map holds its own copy of the key, so `reason` can be moved
  // away below while this reference stays valid.
  std::size_t& listed = m_omissions_by_reason[reason];
  if (listed < kMaxOmissionsPerReason) {
    ++listed;
    add_omission(report, entry.href(), std::move(reason));
  } else {
    // From the twenty-sixth refusal for one reason only the total grows, which keeps the report
    // short.
    ++report.omitted_count;
  }
}

}  // namespace moor::web
