#include "moor-core/web/crawl/crawl_render.h"

#include <algorithm>
#include <chrono>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_async.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/browser/chromium_launch.h"
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/download/request_helpers.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/links/page_scripts.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/robots/robots_cache.h"
#include "moor-core/web/scope/crawl_admission.h"

namespace moor::web {
namespace {

namespace asio = boost::asio;

// The response headers a browser gets for a crawled resource: its content
// type first, then the headers the crawl kept for the browser.
std::vector<std::pair<std::string, std::string>> browser_response_headers(const FetchedResource& fetched) {
  std::vector<std::pair<std::string, std::string>> headers{{"content-type", fetched.content_type}};
  headers.insert(headers.end(), fetched.browser_headers.begin(), fetched.browser_headers.end());
  return headers;
}

// Answers the browser's requests of one capture from the crawl: a request
// is recorded the first time it is seen, then fetched like any crawl
// request of the role Runtime (a stored body is served without a request;
// one attempt; the crawl's scope, robots rules and shared budget apply), at
// most `parallel_downloads` at a time. A request the crawl refuses or cannot
// fetch is refused to the browser. A robots.txt status that ends the crawl
// fails the capture, and no request is fetched after it.
class CrawlCaptureFetcher final : public CaptureFetcher {
 public:
  explicit CrawlCaptureFetcher(CrawlState& state)
      : m_state(state), m_limit(std::max<std::uint64_t>(state.options.parallel_downloads, 1)) {}

  asio::awaitable<Result<std::optional<BrowserResponse>>> fetch(crawl::BrowserRequest request) override {
    if (std::find(requests.begin(), requests.end(), request) == requests.end()) requests.push_back(request);
    while (m_active >= m_limit) {
      if (Result<void> slept = co_await sleep_raced_with_cancellation(std::chrono::milliseconds(10)); !slept) {
        co_return slept.error();
      }
    }
    Slot slot(m_active);
    if (robots_stop) co_return *robots_stop;
    FetchRequest fetch{request.url,    request.headers,    crawl::ResourceRole::Runtime,
                       m_state.budget, &m_state.remaining, m_state.page_slot()};
    Result<FetchedResource> fetched =
        co_await fetch_with_retry(*m_state.client, m_state.scope, &m_state.workspace, std::move(fetch));
    if (!fetched) {
      if (is_cancelled_error(fetched.error())) co_return fetched.error();
      if (is_robots_stop(fetched.error())) {
        robots_stop = fetched.error();
        robots_stop_url = request.url.href();
        co_return fetched.error();
      }
      if (download_quota_available(fetched.error())) budget_reached = true;
      co_return std::nullopt;
    }
    if (fetched->refusal) co_return std::nullopt;
    BrowserResponse response{fetched->status, browser_response_headers(*fetched), {}};
    if (fetched->stored) {
      Result<std::string> body = read_completed_text(*fetched, m_state.workspace, request.url, request.headers);
      if (!body) co_return std::nullopt;
      response.body = std::move(*body);
    }
    co_return response;
  }

  // The distinct requests in the order first seen.
  std::vector<crawl::BrowserRequest> requests;
  bool budget_reached = false;
  // The robots.txt stop met by the request at `robots_stop_url`.
  std::optional<Error> robots_stop;
  std::string robots_stop_url;

 private:
  // One fetch running; given back however the coroutine ends.
  struct Slot {
    explicit Slot(std::uint64_t& active) : m_count(active) { ++m_count; }
    ~Slot() { --m_count; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    std::uint64_t& m_count;
  };

  CrawlState& m_state;
  std::uint64_t m_limit;
  std::uint64_t m_active = 0;
};

}  // namespace

Result<std::optional<crawl::RenderedPage>> render_saved_page(CrawlState& state, const crawl::CrawlJob& entry,
                                                             const FetchedResource& fetched,
                                                             const std::string& body) {
  if (auto stored = TRY(load_rendered_page(state.workspace, entry.url, entry.headers))) return stored;
  const bool runs_scripts = page_has_scripts(decode_body(body, fetched.content_type));
  BrowserResponse document{fetched.status, browser_response_headers(fetched), body};
  if (!state.browser) state.browser = TRY(start_chromium(state.client->runtime(), state.work_dir));

  CrawlCaptureFetcher fetcher(state);
  Result<CapturedPage> captured =
      block_on(state.client->runtime(),
               capture_rendered_page(*state.browser, fetched.final_url.href(), std::move(document), &fetcher,
                                     runs_scripts, state.capture_timings));
  if (fetcher.budget_reached) {
    add_report_issue(state.report, entry.url.href(), texts::kCrawlReachedTotalDownloadLimit.str());
  }
  if (fetcher.robots_stop) {
    // The crawl ends as it does when a queued request meets that status.
    add_report_issue(state.report, fetcher.robots_stop_url, fetcher.robots_stop->chain_text());
    state.robots_stopped = true;
  }
  if (!captured) {
    TRY(check_cancelled());
    state.browser.reset();
    if (!state.robots_stopped) {
      add_report_issue(state.report, entry.url.href(),
                       texts::kCouldNotCaptureRenderedPage.str() + ": " + captured.error().chain_text());
    }
    return std::optional<crawl::RenderedPage>();
  }
  crawl::RenderedPage page{std::move(captured->html), std::move(fetcher.requests), captured->settled};
  if (!page.settled) state.browser.reset();
  TRY(save_rendered_page(state.workspace, entry.url, entry.headers, page));
  return std::optional<crawl::RenderedPage>(std::move(page));
}

}  // namespace moor::web
