#pragma once

// The entry points through which the rest of the system uses the site crawl:
// the HTTP site step of a backup (crawl into a resumable workspace, then a
// folder with "original/", "offline/" and "http-report.json"), the crawl
// preview and the connection check.
//
// Threads: the calling job or operation thread, with its token current and
// its interface language; the network work runs on the crawl client's
// single-threaded runtime, which that thread blocks on.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/http_options.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/transfer/job_progress.h"
#include "moor-core/web/browser/page_capture.h"
#include "moor-core/web/crawl/previous_archive.h"
#include "moor-core/web/download/http_client.h"
#include "moor-core/web/http_credentials.h"

namespace moor::web {

// The folder the snapshot archive packs (removed when dropped) and the report
// that its "http-report.json" holds.
struct SiteCapture {
  ScratchDir folder;
  crawl::Report report;
};

struct SiteBackupOptions {
  JobProgressSink* progress = nullptr;
  HttpClientSettings client_settings;  // tests' CA; callers keep the default
  CaptureTimings capture_timings;      // tests' browser time; callers keep the default
  // The job's folder, where the output and the browser's profile folders are
  // made; empty: the system temporary folder.
  std::filesystem::path work_dir;
};

// Failures: validate_http_source's; "Could not read the HTTP profile
// credentials" (Basic auth or cookies on, no stored secrets read); the
// workspace's ("Another operation is already running"); the crawl's;
// the scratch folder's and free-space errors; "Missing or damaged completed
// HTTP body"; the copy's, the offline copy's and the report writer's;
// Cancelled. A damaged or foreign previous archive only turns reuse off. The
// workspace keeps its checkpoint and bodies whatever happens.
[[nodiscard]] Result<SiteCapture> run_http_site_backup(std::string_view start_url, const HttpOptions& options,
                                                       const std::filesystem::path& workspace_folder,
                                                       const std::optional<PreviousHttpArchive>& previous,
                                                       std::shared_ptr<const HttpCredentials> credentials,
                                                       const SiteBackupOptions& step = {});

struct CrawlPreview {
  std::vector<std::string> urls;
  std::vector<crawl::Issue> omissions;
  std::vector<crawl::Issue> issues;
  std::uint64_t omitted_count = 0;
  bool partial = false;
};

// A whole crawl in preview mode in a throw-away workspace.
[[nodiscard]] Result<CrawlPreview> preview_http_site(std::string_view start_url, const HttpOptions& options,
                                                     std::shared_ptr<const HttpCredentials> credentials,
                                                     const HttpClientSettings& client_settings = {});

// The settings checks and one request to the start URL. Failures: the
// checks', the fetch's, "HTTP: N" for a status outside 200-299, a refusal text.
[[nodiscard]] Result<void> check_http_connection(std::string_view start_url, const HttpOptions& options,
                                                 std::shared_ptr<const HttpCredentials> credentials,
                                                 const HttpClientSettings& client_settings = {});

}  // namespace moor::web
