#pragma once

// A response body into the crawl store, resumable: the body is streamed into
// the request's "part" file; with a strong entity tag and a declared length a
// "resume" record is kept (at least every 4 MiB and at a failure), so that a
// later attempt continues with a range request; a complete body is hashed
// from the file and committed as "body" with its "json" record.
//
// Threads: inside the fetch on the job thread's single-threaded runtime, under
// the request-key lock; the only waits are the body pieces, raced with the
// thread's token. Writes, flushes and the hashing block that thread.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/transfer/transfer_handle.h"
#include "moor-core/web/download/fetched_resource.h"
#include "moor-core/web/download/http_client.h"
#include "moor-core/web/persistence/crawl_workspace.h"

namespace moor::web {

inline constexpr std::uint64_t kResumePointBytes = 4194304;

// The next piece of a response body, or nothing at its end, raced with the
// thread's token (Cancelled). A body error of the HTTP client comes back
// under "Could not read the HTTP response".
boost::asio::awaitable<Result<std::optional<std::string>>> read_body_chunk(HttpResponse& response);

struct StoreWrite {
  const CrawlWorkspace& workspace;
  const Url& url;                         // the request key: current URL
  const crawl::RequestHeaders& headers;   // and the job's request headers
  crawl::StoredBody record;               // the template: bytes 0, sha256 empty
  std::uint64_t committed = 0;            // where writing starts (a resumed 206), else 0
  std::optional<std::uint64_t> declared;  // the declared length
  std::uint64_t limit = 0;                // the effective size limit
  QuotaCharge& charge;
  TransferHandle& transfer;
};

// Streams the body into the store and commits it; returns the result built
// from the committed record. Failures: "HTTP partial file changed" (resuming
// and "part" shorter than the offset), "Missing body directory", "The
// response exceeds the resource size limit" (over the limit or the declared
// length), "The server returned an incomplete HTTP response" as Transport
// (shorter than declared), "HTTP body changed on disk", DownloadQuotaExceeded,
// Cancelled, the read error, file and store errors. After a failure the
// "part" file stays with a resume record for what was flushed.
boost::asio::awaitable<Result<FetchedResource>> write_body_to_store(HttpResponse& response, StoreWrite& write);

}  // namespace moor::web
