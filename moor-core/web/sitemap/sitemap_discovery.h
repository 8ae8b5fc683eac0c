#pragma once

// The sitemap discovery of one crawl as a state machine: it decides which
// sitemap documents to read, in which order and within which limits, and
// what their entries add to the crawl, while the engine does the fetching.
//
//   SitemapDiscovery discovery(scope);
//   discovery.begin(report, robots text or nothing);
//   while (auto document = discovery.next_document(report)) {
//     (cancellation check; fetch *document with role Sitemap, 2 MiB, no store)
//     TRY(discovery.take_answer(report, *document, answer or fetch error, ...));
//   }
//   discovery.found();  // the page URLs, in discovery order
//
// Limits: 16 documents, 2000 page URLs, 25 listed omissions per reason.
// Threads: the crawl's job thread; the report is the crawl's own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/url/url.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

inline constexpr std::size_t kMaxSitemapDocuments = 16;
inline constexpr std::size_t kMaxOmissionsPerReason = 25;

// What the fetch of one document gave.
struct SitemapAnswer {
  std::uint16_t status = 0;
  std::string content_type;
  std::string body;
};

class SitemapDiscovery {
 public:
  // Whether a page URL may be fetched under robots.txt: true/false, or the
  // error that stops the crawl (a robots.txt status that is not usable).
  using RobotsAsk = std::function<Result<bool>(const Url&)>;

  explicit SitemapDiscovery(const CrawlScope& scope);

  // "/robots.txt" and "/sitemap.xml" on the scope's site.
  [[nodiscard]] const Url& robots_url() const { return m_robots_url; }
  [[nodiscard]] const Url& default_url() const { return m_default_url; }

  // Queues the same-origin "Sitemap:" lines of the site's robots.txt (none
  // when it could not be had), at most 16 ("The sitemap document limit was
  // reached" for the robots URL beyond), else the default document.
  void begin(crawl::Report& report, const std::string* robots_text);

  // The next document to fetch, or nothing when discovery is over. A
  // seventeenth document records the document-limit issue and ends it.
  [[nodiscard]] std::optional<Url> next_document(crawl::Report& report);

  // Reads one fetched document (or the fetch's error) and takes its
  // entries. `time_over` is asked before each entry (the crawl's 600 s);
  // `overloaded` tells whether a server answered 429 or 503, which ends
  // discovery after a failed document. Fails only with the cancellation
  // error (the thread's token, tested before each entry) or the error of
  // `robots_allows`, which ends the crawl.
  Result<void> take_answer(crawl::Report& report, const Url& document, const Result<SitemapAnswer>& answer,
                           const RobotsAsk& robots_allows, const std::function<bool()>& time_over, bool overloaded);

  [[nodiscard]] bool finished() const { return m_finished; }
  [[nodiscard]] const std::vector<Url>& found() const { return m_found; }

 private:
  void take_index_entry(crawl::Report& report, const Url& document, const Url& entry, bool& index_full);
  Result<bool> take_page_entry(crawl::Report& report, const Url& document, const Url& entry,
                               const RobotsAsk& robots_allows);
  void refuse(crawl::Report& report, const Url& entry, std::string reason);

  const CrawlScope& m_scope;
  Url m_robots_url;
  Url m_default_url;
  std::deque<Url> m_pending;
  std::set<std::string, std::less<>> m_read;
  std::set<std::string, std::less<>> m_pages;
  std::vector<Url> m_found;
  std::map<std::string, std::size_t, std::less<>> m_omissions_by_reason;
  bool m_finished = false;
};

}  // namespace moor::web
