/*
 * Fetches one URL through its redirects and repeated requests, into the crawl store or into
 * memory. run_fetch loops over hops: each checks scope and robots.txt, looks for a stored body,
 * builds the request, waits for its turn and sends it. handle_response then either finishes the
 * fetch or asks for another hop, after changing the current URL or setting the restart flag. The
 * hops share one Fetch, while the spacing, the locks, the robots cache and the overload flag
 * belong to the client and are shared by all its fetches.
 */
#include "moor-core/web/download/fetch_resource.h"

#include "moor-core/cancel/cancel_async.h"
#include "moor-core/retry/retry_async.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/transfer/transfer_handle.h"
#include "moor-core/web/download/body_writer.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/robots/robots_cache.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

namespace asio = boost::asio;
using crawl::ResourceRole;

namespace {

// One fetch's state across its hops.
struct Fetch {
  CrawlClient& client;
  const CrawlScope& scope;
  // Null when the body is wanted in memory; this also turns off request locks, resuming and
  // conditional requests.
  const CrawlWorkspace* store;
  // Keeps the URL first asked for, which stays a second key into the store after a redirect.
  FetchRequest request;
  TransferHandle transfer;
  QuotaCharge charge;
  // The URL of this hop; a redirect replaces it.
  Url current;
  // Once set, it stays set for the rest of the fetch, so later requests carry neither a range nor
  // conditions and cannot fail over them again.
  bool restart = false;
  // What this hop's request promised the server: the partial file behind its Range header, or the
  // archive entry behind its conditional headers. At most one is set, and handle_response reads a
  // 206 or 304 against it.
  std::optional<crawl::Partial> partial;
  std::optional<crawl::Resource> conditional;
};

// The name shown for the transfer, without the query and fragment.
std::string transfer_path(const Url& url) {
  Url path = url;
  path.set_query(std::nullopt);
  path.set_fragment(std::nullopt);
  return path.href();
}

Error fail(const TextPair& text) { return Error(text); }

// robots.txt of the current URL's origin, fetched once per crawl.
asio::awaitable<Result<void>> check_robots(Fetch& f) {
  std::optional<bool> allowed = f.client.robots.allows(f.current, true);
  if (!allowed) {
    // Not raced: the holder's own fetch is, so a Stop ends the wait too.
    CO_TRY(init, co_await f.client.robots_init_lock(f.current.origin()).lock());
    // Another fetch may have filled the cache while this one waited for the lock, so a second look
    // saves a second download.
    allowed = f.client.robots.allows(f.current, true);
    if (!allowed) {
      // The nested fetch has no store, and its Robots role makes run_fetch skip this check, which
      // would otherwise call itself without end.
      FetchRequest robots{robots_url_for(f.current), {}, ResourceRole::Robots, kRobotsBodyLimit, nullptr, true};
      CO_TRY(answer, co_await fetch_with_retry(f.client, f.scope, nullptr, std::move(robots)));
      CO_TRY(entry, f.client.robots.store(f.current, answer.status, answer.body));
      (void)entry;
      allowed = f.client.robots.allows(f.current, true);
    }
  }
  // An answer still unknown after the download counts as a refusal.
  if (!allowed.value_or(false)) {
    // Left out by the crawl's own rules, not failed: the transfer ends as a skip.
    Error blocked = robots_blocked_error();
    skip_transfer(f.transfer, blocked.text());
    co_return blocked;
  }
  co_return ok();
}

// Waits for the spacing slot and stamps the request start; gives the
// request's deadline.
asio::awaitable<Result<MonotonicInstant>> take_request_slot(Fetch& f) {
  // The lock is held through the sleep, so waiting requests queue up and each measures its gap
  // from the start before it.
  CO_TRY(guard, co_await race_with_cancellation(f.client.spacing.lock()));
  if (f.client.last_request) {
    const auto elapsed = monotonic_now() - *f.client.last_request;
    if (elapsed <= kRequestSpacing) {
      // Rounded up, since rounding down could start the request early: 0.4 ms left becomes a wait
      // of 1 ms.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kRequestSpacing - elapsed);
      Result<void> slept = co_await sleep_raced_with_cancellation(wait);
      if (!slept) co_return slept.error();
    }
  }
  // Checked after the wait, because another request may have met the overload in the meantime.
  if (f.client.overloaded) co_return fail(texts::kStoppedCrawlingBecauseServerIsOverloaded);
  const MonotonicInstant now = monotonic_now();
  if (now - f.client.started >= kCrawlTimeLimit) co_return fail(texts::kHttpCrawlReachedIts10MinuteTimeLimit);
  // Stamped before the guard goes, so the next in line sees this start. A request refused above
  // leaves no stamp.
  f.client.last_request = now;
  guard.release();
  // The rest of the crawl's time caps every request: with 598 s of the 600 s used, even one
  // allowed 30 s gets 2 s. A stored download outside preview has no other cap here.
  auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(kCrawlTimeLimit - (now - f.client.started));
  if (f.request.role == ResourceRole::Runtime) {
    limit = std::min<std::chrono::nanoseconds>(limit, std::chrono::seconds(5));
  } else if (f.store == nullptr || f.client.preview) {
    limit = std::min<std::chrono::nanoseconds>(limit, std::chrono::seconds(30));
  }
  co_return now + limit;
}

// Range, or else conditional headers (store mode, unless restarting).
Result<void> add_store_headers(Fetch& f, HttpRequest& http) {
  // Range offsets and the declared length must count the same bytes as the file, which a
  // compressed transfer would not.
  http.set_header("Accept-Encoding", "identity");
  if (f.restart) return ok();
  const crawl::RequestHeaders& h = f.request.headers;
  // A partial body fits if it came from this very URL and its full length is within the request's
  // limit.
  auto usable = [&](const std::optional<crawl::Partial>& p) {
    return p && p->url.href() == f.current.href() && f.request.size_limit >= p->length;
  };
  std::optional<crawl::Partial> partial = TRY(load_partial(*f.store, f.current, h));
  // After a redirect, the partial body may still be filed under the URL first asked for. It is
  // moved to the current key, where the body writer will look for it.
  if (!usable(partial) && f.current.href() != f.request.url.href()) {
    partial = TRY(load_partial(*f.store, f.request.url, h));
    if (usable(partial)) TRY(move_partial(*f.store, f.request.url, h, f.current, h, *partial));
  }
  if (usable(partial)) {
    f.partial = std::move(partial);
    // With 4194304 bytes committed this asks for "bytes=4194304-", the first byte not yet held.
    http.set_header("Range", "bytes=" + std::to_string(f.partial->committed) + "-");
    // If the tag no longer matches, the server sends the whole body with a 200, which is then
    // written from offset 0.
    http.set_header("If-Range", f.partial->etag);
    return ok();
  }
  const ReuseIndex* previous = f.store->previous();
  if (previous == nullptr) return ok();
  // The current URL is tried first, then the one first asked for, under which an earlier crawl may
  // have filed the redirected resource.
  for (const Url* key : {&f.current, &f.request.url}) {
    auto found = previous->resources.find(crawl::SavedRequestKey{*key, h});
    if (found == previous->resources.end()) continue;
    const crawl::Resource& r = found->second;
    // The entry must have ended at this URL, or its validators would describe another resource.
    // One over the size limit is passed over, as its body could not be taken anyway.
    if (r.final_url == f.current.href() && body_size_limit(f.request.size_limit, r.content_type) >= r.bytes) {
      add_conditional_headers(http, r);
      f.conditional = r;
      break;
    }
  }
  return ok();
}

enum class Next { Done, Again };
// resource is set exactly when next is Done; run_fetch relies on this when it unwraps it.
struct HopResult {
  Next next = Next::Done;
  std::optional<FetchedResource> resource;
};

HopResult again() { return HopResult{Next::Again, std::nullopt}; }
HopResult done(FetchedResource r) { return HopResult{Next::Done, std::move(r)}; }

// A result with headers but no body. read_into_memory also starts from one and fills in the body
// and size.
FetchedResource not_taken(const Fetch& f, std::uint16_t status, std::string content_type,
                          std::optional<std::uint64_t> declared, std::optional<Error> refusal) {
  FetchedResource r;
  r.final_url = f.current;
  r.status = status;
  r.content_type = std::move(content_type);
  r.size = declared.value_or(0);
  r.refusal = std::move(refusal);
  return r;
}

// A 304 to a conditional request: the previous archive's body becomes this
// request's body, or the request is sent again plainly when the copy fails.
Result<HopResult> reuse_previous(Fetch& f, const HttpResponse& response) {
  const crawl::Resource& previous = *f.conditional;
  const crawl::RequestHeaders& h = f.request.headers;
  // The 304 may carry a newer type, so scope and size limit are judged again with it rather than
  // with the archived one.
  const std::string content_type = header_text(response.headers(), "content-type").value_or(previous.content_type);
  if (std::optional<Error> refusal =
          admit_response(content_type, f.scope, f.request.role, f.request.url, f.current, f.request.page_slot)) {
    skip_transfer(f.transfer, refusal->text());
    return done(not_taken(f, previous.status, content_type, 0, std::move(refusal)));
  }
  if (body_size_limit(f.request.size_limit, content_type) < previous.bytes) {
    return fail(texts::kResponseExceedsResourceSizeLimit);
  }
  TRY(charge_download_quota(f.charge, previous.bytes));
  TRY(drop_partial(*f.store, f.current, h));
  const std::filesystem::path part = store_file_path(*f.store, f.current, h, "part");
  // An archive without a copy function is treated as a failed copy and leads to a plain request.
  Result<void> copied = f.store->previous()->copy_body ? f.store->previous()->copy_body(previous, part)
                                                       : Result<void>(Error("Missing HTTP archive entry"));
  if (!copied) {
    // A Stop can also make the copy fail; it must end the fetch here, not start a new download.
    TRY(check_cancelled());
    TRY(drop_partial(*f.store, f.current, h));
    // The repeated request charges its body anew, so this charge must go back first.
    refund_download_quota(f.charge);
    f.restart = true;
    return again();
  }
  crawl::StoredBody body;
  body.url = f.current;
  body.status = previous.status;
  body.content_type = content_type;
  body.bytes = previous.bytes;
  body.sha256 = previous.sha256;
  body.etag = response_etag(response.headers());
  // A 304 may omit the validators; the archived ones are kept so that the next crawl can still ask
  // conditionally.
  if (!body.etag) body.etag = previous.etag;
  body.last_modified = header_text(response.headers(), "last-modified");
  if (!body.last_modified) body.last_modified = previous.last_modified;
  body.reused = true;
  body.browser_headers = previous.browser_headers;
  keep_browser_headers(body.browser_headers, response.headers());
  TRY(commit_body(*f.store, f.current, h, body));
  skip_transfer(f.transfer, texts::kUnchangedResourceReusedFromPreviousArchive.text());
  return done(resource_from_stored_body(body));
}

// The Location of a redirect, resolved and checked.
Result<Url> redirect_target(const Fetch& f, const HttpResponse& response) {
  const std::string* location = response.header("location");
  if (location == nullptr) return fail(texts::kRedirectIsMissingItsLocationHeader);
  std::optional<std::string> text = header_text(response.headers(), "location");
  // The header is there but its value cannot be read as text, which is a different error from a
  // missing one.
  if (!text) return Error(ErrorKind::InvalidData, "invalid HTTP header value");
  // Relative targets resolve against the current hop, not the first URL: "/b" stays on the host
  // that sent it.
  Url resolved = TRY(Url::parse(*text, f.current));
  Url target = TRY(parse_start_url(resolved.href()));
  // Only the step down from https is refused here; http to https passes.
  if (f.current.scheme() == "https" && target.scheme() == "http") return fail(texts::kBlockedRedirectFromHttpsToHttp);
  return target;
}

// Reads the body into memory within the limit.
asio::awaitable<Result<FetchedResource>> read_into_memory(Fetch& f, HttpResponse& response, FetchedResource result,
                                                          std::uint64_t limit) {
  for (;;) {
    CO_TRY(piece, co_await read_body_chunk(response));
    if (!piece) break;
    const std::uint64_t total = result.body.size() + piece->size();
    // Tested before the piece is appended, so the body held in memory never exceeds the limit.
    if (total > limit) co_return fail(texts::kResponseExceedsResourceSizeLimit);
    CO_TRY(charged, charge_download_quota(f.charge, total));
    (void)charged;
    result.body += *piece;
    report_transfer_progress(f.transfer, total);
  }
  result.size = result.body.size();
  complete_transfer(f.transfer);
  co_return result;
}

// Status rules on the final response of one hop.
asio::awaitable<Result<HopResult>> handle_response(Fetch& f, HttpResponse& response) {
  const std::uint16_t status = response.status();
  // This answer is still handled below; the flag stops later requests in take_request_slot.
  if (status == 503 || status == 429) f.client.overloaded = true;
  if (status == 304) {
    // A 304 makes sense only as the answer to conditions this hop sent.
    if (f.store == nullptr || !f.conditional) co_return fail(texts::kServerReturnedIncompleteHttpResponse);
    // Such an answer depends on more than the request headers, so the archived body cannot stand
    // in for it.
    if (response_varies_on_all(response.headers())) {
      f.restart = true;
      co_return again();
    }
    co_return reuse_previous(f, response);
  }
  // The server would not continue the partial body as asked: a 206 with the wrong range or
  // validator, a failed precondition or an unsatisfiable range. The partial body is dropped and
  // the whole one requested.
  if (f.partial &&
      ((status == 206 && !is_valid_resume_response(response.headers(), *f.partial, f.partial->committed)) ||
       status == 412 || status == 416)) {
    CO_TRY(dropped, [&]() -> Result<bool> {
      TRY(drop_partial(*f.store, f.current, f.request.headers));
      return true;
    }());
    (void)dropped;
    f.restart = true;
    co_return again();
  }
  // Comes after the 304 branch, which would otherwise be taken for a redirect.
  if (status >= 300 && status <= 399) {
    CO_TRY(target, redirect_target(f, response));
    f.current = std::move(target);
    co_return again();
  }
  if (status == 206 && !f.partial) co_return fail(texts::kServerReturnedIncompleteHttpResponse);
  const bool resumed = status == 206;
  std::string content_type = header_text(response.headers(), "content-type")
                                 .value_or(resumed ? f.partial->content_type : std::string(kDefaultContentType));
  std::optional<Error> refusal =
      admit_response(content_type, f.scope, f.request.role, f.request.url, f.current, f.request.page_slot);
  const std::uint64_t limit = body_size_limit(f.request.size_limit, content_type);
  // The Content-Length of a 206 covers just the rest. For a body of 10 bytes with 4 committed it
  // says 6, while the writer needs 10.
  const std::optional<std::uint64_t> declared =
      resumed ? std::optional(f.partial->length) : response.content_length();
  const bool success = status >= 200 && status <= 299;
  // A refused response skips this test, so that it ends as a skip with its own reason and not as a
  // size error.
  if (success && !refusal && declared && *declared > limit) co_return fail(texts::kResponseExceedsResourceSizeLimit);
  // A preview reads the bodies of HTML and CSS, where further links are found; for other types in
  // these roles the headers are enough.
  const bool preview_skip = f.client.preview &&
                            (f.request.role == ResourceRole::Start || f.request.role == ResourceRole::Seed ||
                             f.request.role == ResourceRole::Page || f.request.role == ResourceRole::Asset) &&
                            !is_html_content_type(content_type) && !is_css_content_type(content_type);
  if (!success) {
    skip_transfer(f.transfer, "HTTP " + std::to_string(status));
    co_return done(not_taken(f, status, std::move(content_type), declared, std::move(refusal)));
  }
  if (refusal || preview_skip) {
    skip_transfer(f.transfer, refusal ? refusal->text() : texts::kHeadersCheckedInPreview.str());
    co_return done(not_taken(f, status, std::move(content_type), declared, std::move(refusal)));
  }
  // The full declared length is charged before any byte is read, so a body beyond the budget fails
  // at once. An undeclared one starts at 0 and is charged as it arrives.
  CO_TRY(charged, charge_download_quota(f.charge, declared.value_or(0)));
  (void)charged;
  if (f.store == nullptr) {
    FetchedResource result = not_taken(f, status, content_type, std::nullopt, std::nullopt);
    result.browser_headers = response_browser_headers(response.headers());
    CO_TRY(read, co_await read_into_memory(f, response, std::move(result), limit));
    co_return done(std::move(read));
  }
  crawl::StoredBody record;
  record.url = f.current;
  // The committed file holds the whole body, so the record must not say it was partial.
  record.status = resumed ? 200 : status;
  record.content_type = content_type;
  // Without a tag in the record the body writer keeps no resume point, and a later crawl gets no
  // validators to ask with.
  if (!response_varies_on_all(response.headers())) {
    record.etag = response_etag(response.headers());
    record.last_modified = header_text(response.headers(), "last-modified");
  }
  record.browser_headers = response_browser_headers(response.headers());
  StoreWrite write{*f.store, f.current, f.request.headers, std::move(record), resumed ? f.partial->committed : 0,
                   declared, limit,     f.charge,          f.transfer};
  CO_TRY(stored, co_await write_body_to_store(response, write));
  co_return done(std::move(stored));
}

asio::awaitable<Result<FetchedResource>> run_fetch(Fetch& f) {
  for (int hops = 0;; ++hops) {
    // Repeated requests count as hops like redirects, so no mix of the two can loop forever. The
    // first request is hop 0, which allows kMaxFollowUps more after it.
    if (hops > kMaxFollowUps) co_return fail(texts::kTooManyHttpRedirects);
    // Both belong to the URL and request of the last hop and would misread this one's answer.
    f.partial.reset();
    f.conditional.reset();
    CO_TRY(checked, parse_start_url(f.current.href()));
    (void)checked;
    if (f.request.role == ResourceRole::Robots) {
      // robots.txt has its own rule for redirects, apart from the scope of pages.
      if (!robots_hop_allowed(f.scope, f.request.url, f.current)) co_return fail(texts::kBlockedLinkOutsideSite);
    } else if (std::optional<std::string> refusal = check_scope(f.scope, f.current, f.request.role)) {
      co_return Error(*refusal);
    }
    if (f.client.respect_robots && f.request.role != ResourceRole::Robots) {
      Result<void> allowed = co_await check_robots(f);
      if (!allowed) co_return allowed.error();
    }
    // Lives for one hop and is held until the body is committed, so a second fetch of the same key
    // waits and then finds the stored body. It is released before the next hop locks another key.
    AsyncLockGuard key_guard;
    if (f.store != nullptr) {
      AsyncLock& lock = f.client.request_lock(crawl::SavedRequestKey{f.current, f.request.headers});
      CO_TRY(guard, co_await race_with_cancellation(lock.lock()));
      key_guard = std::move(guard);
      CO_TRY(stored, load_stored_body(*f.store, f.current, f.request.headers));
      // A body filed under the URL first asked for counts if it came from the current one; it is
      // moved to the current key so that later lookups find it directly.
      if (!(stored && stored->url == f.current) && f.current.href() != f.request.url.href()) {
        CO_TRY(at_job, load_stored_body(*f.store, f.request.url, f.request.headers));
        if (at_job && at_job->url == f.current) {
          Result<void> moved =
              move_body(*f.store, f.request.url, f.request.headers, f.current, f.request.headers, *at_job);
          if (!moved) co_return moved.error();
          stored = std::move(at_job);
        }
      }
      // No request is sent, so this takes no spacing slot. The stored body still passes the scope
      // and size rules of this request.
      if (stored && stored->url == f.current) {
        CO_TRY(reused, stored_resource_outcome(*stored, f.request.url, f.scope, f.request.role, f.request.size_limit,
                                               f.request.page_slot));
        skip_transfer(f.transfer, reused.refusal ? reused.refusal->text()
                                                 : texts::kUnchangedResourceReusedFromPreviousArchive.str());
        co_return reused;
      }
    }
    HttpRequest http(f.current);
    apply_request_headers(http, f.request.headers);
    if (f.client.credentials) apply_http_credentials(*f.client.credentials, http);
    if (f.store != nullptr) {
      if (Result<void> added = add_store_headers(f, http); !added) co_return added.error();
    }
    // Taken last, just before sending, so that time spent on locks and store lookups does not eat
    // into the request's deadline.
    CO_TRY(deadline, co_await take_request_slot(f));
    Result<std::unique_ptr<HttpResponse>> sent =
        co_await race_with_cancellation(f.client.http().send(http, deadline));
    if (!sent) {
      // A cancellation is returned as it is; other errors gain the text that the request failed.
      if (is_cancelled_error(sent.error())) co_return sent.error();
      co_return sent.error().context(texts::kHttpRequestFailed);
    }
    CO_TRY(hop, co_await handle_response(f, **sent));
    if (hop.next == Next::Done) co_return std::move(*hop.resource);
  }
}

}  // namespace

asio::awaitable<Result<FetchedResource>> fetch_resource(CrawlClient& client, const CrawlScope& scope,
                                                        const CrawlWorkspace* store, FetchRequest request) {
  // The request is copied because its URL and budget are read again for the fields that follow.
  Fetch f{client,
          scope,
          store,
          request,
          start_transfer(texts::kDownloadingOverHttpHttps.str(), transfer_path(request.url), std::nullopt, 0, 0),
          QuotaCharge{request.budget, 0},
          request.url,
          false,
          std::nullopt,
          std::nullopt};
  // Only bodies that are kept stay charged: a cut body's next attempt
  // charges its whole length again, so the failed attempt's charge goes back.
  Result<FetchedResource> result = co_await run_fetch(f);
  if (!result) refund_download_quota(f.charge);
  co_return result;
}

}  // namespace moor::web
