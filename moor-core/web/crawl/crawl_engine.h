#pragma once

// The crawl engine: the loop that copies one website into a crawl workspace.
// It works through a first-in, first-out queue of crawl entries in batches of
// concurrent fetches on the crawl client's single-threaded runtime, stops at
// its fixed limits (2000 processed URLs, 600 s, the download budget, an
// overloaded server), records what went wrong as issues and what its rules
// left out as omissions, reads sitemaps, and saves its state to "crawl.json"
// so that an interrupted crawl continues where it stopped.
//
// Threads: the calling job thread only; each batch is one asynchronous
// operation on the client's runtime that the thread blocks on. Cancellation:
// the thread's current token, tested before every batch and every result and
// raced by every fetch.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/http_options.h"
#include "moor-core/transfer/job_progress.h"
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/web/download/http_client.h"
#include "moor-core/web/http_credentials.h"
#include "moor-core/web/persistence/crawl_workspace.h"

namespace moor::web {

inline constexpr std::uint64_t kMaxProcessedUrls = 2000;
inline constexpr std::uint64_t kCheckpointSpacing = 8;
inline constexpr std::uint64_t kBudgetUnit = 1024 * 1024;

// What one crawl is given besides its start URL and settings.
struct CrawlInputs {
  // The previous archive's snapshot id, recorded as the report's previous_archive.
  std::optional<std::string> previous_archive;
  // Never null; an empty record when the project keeps no HTTP secrets.
  std::shared_ptr<const HttpCredentials> credentials = std::make_shared<const HttpCredentials>();
  // Preview mode: bodies that are neither HTML nor CSS are not taken.
  bool preview = false;
  // Reports "Downloading over HTTP/HTTPS" before every batch and once at
  // the end; null reports nothing.
  JobProgressSink* progress = nullptr;
  // The HTTP client's settings (tests pass their CA); callers keep the default.
  HttpClientSettings client_settings;
  // The timing rule of the browser captures; callers keep the default, tests
  // on a loaded machine give the pages more time.
  CaptureTimings capture_timings;
  // Where the browser's profile folder is made (the job's folder); empty:
  // the system temporary folder.
  std::filesystem::path work_dir;
};

// Crawls `start_url` into `workspace` and returns the report: every saved
// resource with its completed body in the workspace's store. Resumes from a
// checkpoint whose bodies are all still stored; a finished checkpoint is
// returned at once without any request. Failures (no report; the workspace
// keeps its last checkpoint and its bodies): the settings, start URL and
// scope errors; the store's errors; the client's; "Could not load the
// starting URL" over the start page's fetch error; "The home page returned
// HTTP N"; the start page's refusal text; the sitemap reader's error;
// Cancelled; "Could not save any HTTP resources".
[[nodiscard]] Result<crawl::Report> crawl_site(std::string_view start_url, const HttpOptions& options,
                                               const CrawlWorkspace& workspace, const CrawlInputs& inputs);

// Whether every resource of `report` still has its completed body (and its
// rendered page when marked rendered) in the store. Failure: a URL that does
// not parse, a store read error.
[[nodiscard]] Result<bool> checkpoint_bodies_intact(const CrawlWorkspace& workspace, const crawl::Report& report);

// The path of the stored body of one report resource: stored under its final
// URL, else its URL, with its request headers, whose record names the final
// URL with the resource's size and SHA-256; nothing otherwise. Failure: a URL
// that does not parse, a store read error.
[[nodiscard]] Result<std::optional<std::filesystem::path>> completed_body_path(const CrawlWorkspace& workspace,
                                                                               const crawl::Resource& resource);

}  // namespace moor::web
