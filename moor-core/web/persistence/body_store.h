#pragma once

// The crawl body store: per request (URL and RequestHeaders), files named by
// the request's store key in the workspace folder:
//   "<key>.part"     the body being downloaded;
//   "<key>.resume"   `Partial`, what a range request needs to continue it;
//   "<key>.body"     the completed body;
//   "<key>.json"     `StoredBody`, the record of the completed body;
//   "<key>.rendered" `RenderedPage`, the page the browser built from it.
// States of a request: none → downloading (part) → resumable (part, resume)
// → completed (body, json) → rendered (body, json, rendered). A completed
// body survives the run and is found again by the next run of a workspace
// with the same identity, as long as it still matches its record.
//
// Threads: the workspace's thread only (the crawl's single-threaded runtime
// on the job thread), one call at a time. Missing files are never an error
// unless stated. Records are written with write_file_atomically.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/records/crawl_request.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/url/url.h"
#include "moor-core/web/persistence/crawl_workspace.h"

namespace moor::web {

using crawl::Partial;
using crawl::RenderedPage;
using crawl::RequestHeaders;
using crawl::StoredBody;

// The lower-case hexadecimal SHA-256 of the URL text alone when both header
// values are absent; otherwise of the URL text, "\n", "=" + Accept (when
// present), "\n", "=" + Accept-Language (when present). An empty but present
// value still adds its "=".
[[nodiscard]] std::string request_store_key(std::string_view url, const RequestHeaders& headers);

// The workspace folder / (store key + "." + extension).
[[nodiscard]] std::filesystem::path store_file_path(const CrawlWorkspace& workspace, const Url& url,
                                                    const RequestHeaders& headers, std::string_view extension);

// Writes the request's "resume" record, or removes it when `partial` is none.
[[nodiscard]] Result<void> save_partial(const CrawlWorkspace& workspace, const Url& url,
                                        const RequestHeaders& headers, const std::optional<Partial>& partial);

// The request's usable resume record: nothing when "resume" or "part" is
// missing, or unless "part" is a plain file (links are not followed) of at
// least `committed` bytes and 0 < committed < length. A "resume" that does
// not decode is an error (the file stays); other file errors are returned.
[[nodiscard]] Result<std::optional<Partial>> load_partial(const CrawlWorkspace& workspace, const Url& url,
                                                          const RequestHeaders& headers);

// Removes "resume", then "part".
[[nodiscard]] Result<void> drop_partial(const CrawlWorkspace& workspace, const Url& url,
                                        const RequestHeaders& headers);

// Moves an unfinished download to the target's names: drop_partial of the
// target, renames the source's "part", saves `partial` for the target,
// removes the source's "resume". The first failure is returned.
[[nodiscard]] Result<void> move_partial(const CrawlWorkspace& workspace, const Url& source_url,
                                        const RequestHeaders& source_headers, const Url& target_url,
                                        const RequestHeaders& target_headers, const Partial& partial);

// Turns "part" into the completed body: removes "rendered" and "body",
// renames "part" to "body" (a missing "part" is the rename's error), writes
// the record as "json", removes "resume" and trusts the body for this run.
// The first failure is returned; steps already done stay done.
[[nodiscard]] Result<void> commit_body(const CrawlWorkspace& workspace, const Url& url, const RequestHeaders& headers,
                                       const StoredBody& body);

// Moves a completed body to another request: drop_partial of the target,
// copy_stored_body of the source's "body" to the target's "part",
// commit_body of the target, then removes the source's "json" and "body".
[[nodiscard]] Result<void> move_body(const CrawlWorkspace& workspace, const Url& source_url,
                                     const RequestHeaders& source_headers, const Url& target_url,
                                     const RequestHeaders& target_headers, const StoredBody& body);

// The record at `json_path` when its body file (beside it, extension "body")
// exists with the record's size and SHA-256 (read once per run, then
// trusted). A record that does not decode is removed; a record whose body is
// missing or different is removed with its "body" and "rendered"; both give
// nothing. Cancelled between 64 KiB reads; other file errors are returned.
[[nodiscard]] Result<std::optional<StoredBody>> load_stored_body_at(const CrawlWorkspace& workspace,
                                                                    const std::filesystem::path& json_path);
[[nodiscard]] Result<std::optional<StoredBody>> load_stored_body(const CrawlWorkspace& workspace, const Url& url,
                                                                 const RequestHeaders& headers);

// The "body" path of a crawled resource: the stored body of (final URL,
// headers), else of (URL, headers), whose record names the final URL and has
// the given size and digest; nothing otherwise; load errors are returned.
[[nodiscard]] Result<std::optional<std::filesystem::path>> locate_completed_body(const CrawlWorkspace& workspace,
                                                                                 const Url& url, const Url& final_url,
                                                                                 const RequestHeaders& headers,
                                                                                 std::uint64_t bytes,
                                                                                 std::string_view sha256);

// Places a copy of `source` at `destination` (which must not exist): a hard
// link, else a new file copied in 64 KiB pieces (Cancelled between pieces)
// and flushed. "Missing body directory" when the destination has no parent
// folder. A failed copy leaves what was written.
[[nodiscard]] Result<void> copy_stored_body(const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

[[nodiscard]] Result<void> save_rendered_page(const CrawlWorkspace& workspace, const Url& url,
                                              const RequestHeaders& headers, const RenderedPage& page);
// Nothing when absent; a record that does not decode is removed (nothing).
[[nodiscard]] Result<std::optional<RenderedPage>> load_rendered_page(const CrawlWorkspace& workspace, const Url& url,
                                                                     const RequestHeaders& headers);
// Removes every "<anything>.rendered" of the workspace; the first failure is returned.
[[nodiscard]] Result<void> remove_rendered_pages(const CrawlWorkspace& workspace);

// The sum of `bytes` over every valid completed body: each "<64 hex>.json"
// loaded with load_stored_body_at (which removes damaged ones). Cancelled
// before each entry; a sum beyond 64 bits fails with "The crawl reached the
// total download limit".
[[nodiscard]] Result<std::uint64_t> stored_body_bytes(const CrawlWorkspace& workspace);

// Reads `file` from its current position to its end in 64 KiB reads,
// testing the thread's token before each: the byte count and the lower-case
// hexadecimal SHA-256. Failure: the read error or Cancelled.
[[nodiscard]] Result<std::pair<std::uint64_t, std::string>> hash_reader(platform::FileHandle& file);

}  // namespace moor::web
