#pragma once

// The crawl's client context: the HTTP client configured for every crawl,
// preview and connection check, the single-threaded runtime the job's thread
// blocks on for each batch of fetches, and the little state the fetches of
// one crawl share (request spacing, one lock per request key, robots.txt per
// origin, and the flag that the server is overloaded).
//
// Threads: built on the job's thread and used only there (its runtime runs
// there too); nothing in it is locked, and the maps are never held across a
// wait. Dropping it drops pooled connections, the robots cache and the locks.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/io_context.hpp>

#include "moor-core/base/clock.h"
#include "moor-core/base/result.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/http_options.h"
#include "moor-core/web/download/async_lock.h"
#include "moor-core/web/download/http_client.h"
#include "moor-core/web/http_credentials.h"
#include "moor-core/web/robots/robots_cache.h"

namespace moor::web {

class CrawlClient {
 public:
  CrawlClient(const CrawlClient&) = delete;
  CrawlClient& operator=(const CrawlClient&) = delete;
  ~CrawlClient();

  [[nodiscard]] boost::asio::io_context& runtime() { return *m_runtime; }
  [[nodiscard]] HttpClient& http() { return *m_http; }

  // When the client was built: the crawl's 600 s budget counts from here.
  MonotonicInstant started;
  std::shared_ptr<const HttpCredentials> credentials;
  bool respect_robots = true;
  bool preview = false;
  // Set by the first 429 or 503 answer of any request; never cleared.
  bool overloaded = false;

  // robots.txt per origin, and one initialiser at a time per origin.
  RobotsCache robots;
  [[nodiscard]] AsyncLock& robots_init_lock(const std::string& origin);
  // The lock of one request key, made on first use and kept for the crawl.
  [[nodiscard]] AsyncLock& request_lock(const crawl::SavedRequestKey& key);
  // The spacing lock and the instant of the last request start it guards.
  AsyncLock spacing;
  std::optional<MonotonicInstant> last_request;

 private:
  friend Result<std::unique_ptr<CrawlClient>> build_crawl_client(const HttpOptions&, bool,
                                                                 std::shared_ptr<const HttpCredentials>,
                                                                 HttpClientSettings);
  CrawlClient() = default;

  // Declared first so that the client (whose timers live on it) goes first.
  std::unique_ptr<boost::asio::io_context> m_runtime;
  std::unique_ptr<HttpClient> m_http;
  std::map<std::string, std::unique_ptr<AsyncLock>> m_robots_init;
  std::unordered_map<crawl::SavedRequestKey, std::unique_ptr<AsyncLock>> m_request_locks;
};

// Builds the runtime (I/O and timers), then the HTTP client, then the record
// (started = now, respect_robots from the settings, the preview flag, not
// overloaded). Failure: the runtime's or the HTTP client's error. Called on
// the job's thread, which then owns the client. `settings` is the tests'
// seam (their CA); callers leave it at its default.
[[nodiscard]] Result<std::unique_ptr<CrawlClient>> build_crawl_client(
    const HttpOptions& options, bool preview, std::shared_ptr<const HttpCredentials> credentials,
    HttpClientSettings settings = {});

}  // namespace moor::web
