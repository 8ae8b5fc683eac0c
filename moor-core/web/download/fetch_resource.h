#pragma once

// One crawl request (one attempt of the retry wrapper): follows redirects
// itself (at most 8 follow-up requests), checks every URL against the scope
// and robots.txt, reuses a body the crawl store holds, asks conditionally
// when the previous archive holds the resource, resumes a partial body with
// a range request, applies the status and admission rules, and streams the
// body into the crawl store (store mode) or into memory.
//
// Threads: a coroutine on the crawl client's single-threaded runtime, on the
// job's thread. Every wait (request-key lock, spacing, send, body pieces) is
// raced with the thread's current token: Cancelled when it fires first.

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/web/download/crawl_client.h"
#include "moor-core/web/download/fetched_resource.h"
#include "moor-core/web/persistence/crawl_workspace.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {

inline constexpr int kMaxFollowUps = 8;
inline constexpr std::chrono::milliseconds kRequestSpacing{250};
inline constexpr std::chrono::seconds kCrawlTimeLimit{600};

// `store` null: memory mode (the body is returned in the result). Failures:
// the scope's refusal text, "Blocked by robots.txt" (is_robots_blocked; its
// transfer ends as a skip), "Too many HTTP
// redirects", "Redirect is missing its Location header", "Blocked a redirect
// from HTTPS to HTTP", "Stopped crawling because the server is overloaded",
// "The HTTP crawl reached its 10-minute time limit", "HTTP request failed"
// over the client's error, "The server returned an incomplete HTTP
// response", "The response exceeds the resource size limit",
// DownloadQuotaExceeded, Cancelled, store and file errors. A failed fetch
// gives what it charged back to the budget; a completed download or reuse
// keeps its charge.
boost::asio::awaitable<Result<FetchedResource>> fetch_resource(CrawlClient& client, const CrawlScope& scope,
                                                               const CrawlWorkspace* store, FetchRequest request);

// The retry wrapper: a stored body of the request is answered from the store
// without a request (its URL and the record's must pass the scope check);
// Runtime requests get one attempt; others up to 3 under "HTTP/HTTPS" for
// failures is_retryable accepts, with the shared pauses raced with the token.
boost::asio::awaitable<Result<FetchedResource>> fetch_with_retry(CrawlClient& client, const CrawlScope& scope,
                                                                 const CrawlWorkspace* store, FetchRequest request);

}  // namespace moor::web
