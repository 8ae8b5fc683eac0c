#pragma once

// The working state of one crawl call, shared by the loop and the result
// step. Internal to the crawl engine; the job thread only.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_checkpoint.h"
#include "moor-core/web/browser/browser_handle.h"
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/web/crawl/crawl_engine.h"
#include "moor-core/web/download/crawl_client.h"
#include "moor-core/web/download/fetched_resource.h"
#include "moor-core/web/download/request_helpers.h"
#include "moor-core/web/offline/offline_paths.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

struct CrawlState {
  const HttpOptions& options;
  const CrawlWorkspace& workspace;
  crawl::Report report;
  std::deque<crawl::CrawlJob> queue;
  crawl::SeenRequests seen;
  std::unordered_map<crawl::SavedRequestKey, std::size_t> index;
  std::uint64_t attempted = 0;
  std::uint64_t pages = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t budget = 0;
  DownloadBudget remaining;
  // The offline paths handed out so far; replayed from the report on resume.
  OfflinePathState offline;
  // "offline/index.html" is held for the generated index page.
  bool index_reserved = false;
  CrawlScope scope;
  std::unique_ptr<CrawlClient> client;
  // The headless browser of a crawl with browser rendering, started for the
  // first page it renders and released after a failed or unsettled capture.
  // Declared after the client: it must end before the client's runtime.
  std::unique_ptr<BrowserHandle> browser;
  CaptureTimings capture_timings;
  std::filesystem::path work_dir;  // the browser's profile folder goes here
  // A request of the browser met a robots.txt status that ends the crawl.
  bool robots_stopped = false;

  [[nodiscard]] std::uint64_t bytes_left() const { return used_bytes >= budget ? 0 : budget - used_bytes; }
  [[nodiscard]] bool page_slot() const { return pages < options.max_pages; }
};

// What the result step tells the loop.
enum class ResultOutcome { Next, EndLoop };

// Handles the fetch result of `entry` (the entry at the queue's front).
// Failure ends the call.
[[nodiscard]] Result<ResultOutcome> handle_fetch_result(CrawlState& state, const crawl::CrawlJob& entry,
                                                        Result<FetchedResource> result);

// Enters one saved resource's keys into the index and its counters (also
// used when resuming from a report).
[[nodiscard]] Result<void> index_saved_resource(CrawlState& state, const crawl::Resource& resource,
                                                std::size_t position);

// The fetch of one queue entry in this crawl.
[[nodiscard]] FetchRequest crawl_fetch_request(CrawlState& state, const crawl::CrawlJob& entry);

}  // namespace moor::web
