/*
 * Builds and tears down the context one crawl's fetches share, and hands out its locks by key. The
 * runtime must exist before the HTTP client, which is created on its executor, and must outlive it
 * on the way down.
 */
#include "moor-core/web/download/crawl_client.h"

#include <exception>

#include "moor-core/cancel/block_on.h"

namespace moor::web {

CrawlClient::~CrawlClient() {
  // Pending reactor handlers of the client hold pointers into it: let them
  // see their cancellation before the runtime goes away.
  m_http.reset();
  if (m_runtime) {
    // A context that has run out of work counts as stopped, and poll would run nothing without
    // this.
    m_runtime->restart();
    m_runtime->poll();
  }
}

AsyncLock& CrawlClient::robots_init_lock(const std::string& origin) {
  // The map owns a pointer, so the lock keeps its address while entries are added.
  std::unique_ptr<AsyncLock>& lock = m_robots_init[origin];
  if (!lock) lock = std::make_unique<AsyncLock>();
  return *lock;
}

AsyncLock& CrawlClient::request_lock(const crawl::SavedRequestKey& key) {
  std::unique_ptr<AsyncLock>& lock = m_request_locks[key];
  if (!lock) lock = std::make_unique<AsyncLock>();
  return *lock;
}

Result<std::unique_ptr<CrawlClient>> build_crawl_client(const HttpOptions& options, bool preview,
                                                        std::shared_ptr<const HttpCredentials> credentials,
                                                        HttpClientSettings settings) {
  // The constructor is private to this friend, so make_unique cannot be used.
  std::unique_ptr<CrawlClient> client(new CrawlClient());
  try {
    client->m_runtime = std::make_unique<boost::asio::io_context>(1);
  } catch (...) {
    return error_from_exception(std::current_exception());
  }
  client->m_http = TRY(HttpClient::create(client->m_runtime->get_executor(), std::move(settings)));
  client->started = monotonic_now();
  client->credentials = std::move(credentials);
  client->respect_robots = options.respect_robots;
  client->preview = preview;
  return client;
}

}  // namespace moor::web
