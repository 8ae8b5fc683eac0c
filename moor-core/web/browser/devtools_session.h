#pragma once

// The system's side of the DevTools protocol on a BrowserHandle: numbered
// commands, the message pump that keeps the page-load tables and answers the
// browser's paused requests from the crawl, and the session start.
//
// Every operation here is a coroutine on the crawl's single-threaded
// io_context (the thread that blocks on it is the crawl's worker, whose
// current CancelToken is the job's); at most one runs on a handle at a time.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "moor-core/base/result.h"
#include "moor-core/json/value.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/web/browser/browser_handle.h"
#include "moor-core/web/browser/devtools_protocol.h"

namespace moor::web {

// What the crawl lends a page capture: answers one request of the browser
// from the crawl. The browser never fetches anything itself; only GET
// requests for http(s) URLs without credentials reach this.
class CaptureFetcher {
 public:
  virtual ~CaptureFetcher() = default;

  // A response (the browser gets it), nullopt (the browser's request is
  // refused) or an error (the capture fails with it). Runs as a coroutine on
  // the crawl's io_context; several fetches of one page may be pending at
  // once and finish in any order. When the capture ends it cancels the
  // fetches still pending through their Asio cancellation slot (terminal)
  // and waits for them to end, so a fetch must end promptly when cancelled.
  virtual boost::asio::awaitable<Result<std::optional<BrowserResponse>>> fetch(crawl::BrowserRequest request) = 0;
};

// What answering the browser's paused requests needs during one capture or
// session start. Owned by that operation; dropping it cancels the pending
// fetches (whose paused requests then stay unanswered).
class CaptureContext {
 public:
  // The session start's context: no page, no document, no fetcher.
  CaptureContext() = default;
  CaptureContext(std::string page_url, std::optional<BrowserResponse> document, CaptureFetcher* fetcher);
  ~CaptureContext();
  CaptureContext(const CaptureContext&) = delete;
  CaptureContext& operator=(const CaptureContext&) = delete;

  // The URL the capture navigates to.
  std::string page_url;
  // The page's stored response; taken out the first time it is served.
  std::optional<BrowserResponse> document;

  [[nodiscard]] bool has_fetcher() const { return m_fetcher != nullptr; }
  // Fetches started and not yet answered.
  [[nodiscard]] bool has_pending_fetches() const { return !m_tasks.empty(); }
  // Starts a fetch for the paused request `request_id`; `wake` is woken when it ends.
  void start_fetch(const boost::asio::any_io_executor& executor, std::string request_id,
                   crawl::BrowserRequest request, std::weak_ptr<DevToolsConnection> wake);
  // The request id and outcome of one finished fetch, removed from the pending ones.
  struct Finished {
    std::string request_id;
    Result<std::optional<BrowserResponse>> outcome;
  };
  [[nodiscard]] std::optional<Finished> take_finished();
  // Removes the fetcher and cancels every pending fetch: from now on paused
  // requests other than the page itself are refused.
  void close_interception();
  // Waits until every fetch this context started has ended (after
  // close_interception, promptly).
  boost::asio::awaitable<void> drain(const boost::asio::any_io_executor& executor);

 private:
  struct FetchTask;
  static boost::asio::awaitable<void> run_fetch(CaptureFetcher* fetcher, crawl::BrowserRequest request,
                                                std::shared_ptr<FetchTask> task, std::shared_ptr<std::size_t> live,
                                                std::weak_ptr<DevToolsConnection> wake);

  CaptureFetcher* m_fetcher = nullptr;
  std::list<std::shared_ptr<FetchTask>> m_tasks;
  // Fetch coroutines of this context still running (cancelled ones included).
  std::shared_ptr<std::size_t> m_live = std::make_shared<std::size_t>(0);
};

// Adds 1 to the handle's last command id (kept even when sending fails),
// sends {id, method, params[, sessionId]} as one text message and returns the
// id. Failure: the write error (2 s limit).
boost::asio::awaitable<Result<std::uint64_t>> send_cdp_command(BrowserHandle& handle, std::string_view method,
                                                               json::Value params);

// Sends a command and pumps messages with `context` until its response
// arrives (an "id" equal to the command's, as a non-negative integer). Gives
// a copy of its "result" (null when absent), or fails with
// command_failed_error(method) when the response carries a non-null "error",
// or with the pump's error (devtools_timed_out_error at `deadline`, Cancelled,
// transport, JSON, fetch errors).
boost::asio::awaitable<Result<json::Value>> run_cdp_command(BrowserHandle& handle, CaptureContext& context,
                                                            std::string_view method, json::Value params,
                                                            std::chrono::steady_clock::time_point deadline);

// The message pump: the next received message worth handing back, after
// updating the handle's tables from it and answering it when it is a paused
// request. Between messages it answers finished fetches. Paused requests with
// an unusable URL or a method other than GET are refused and not handed back.
// Failures: Cancelled; devtools_timed_out_error once `deadline` has passed;
// the connection's failure ("Could not capture the rendered page" for a close
// from the browser); a message that is not JSON; a paused request without a
// text requestId ("Could not capture the rendered page"); the error a fetch
// ended with; an answer that cannot be sent.
boost::asio::awaitable<Result<json::Value>> next_cdp_message(BrowserHandle& handle, CaptureContext& context,
                                                             std::chrono::steady_clock::time_point deadline);

// Fulfils (with a response) or refuses ("BlockedByClient", without one) the
// paused request `request_id`; the browser's reply is not awaited. Failure:
// the command cannot be sent.
boost::asio::awaitable<Result<void>> answer_paused_request(BrowserHandle& handle, std::string_view request_id,
                                                           const std::optional<BrowserResponse>& response);

// The session start, within `limit`: creates and attaches to one page target
// (a missing targetId or sessionId: "Could not start Chromium for capture"),
// then enables the Page lifecycle events, Network (service workers bypassed,
// cache off) and request interception of every URL at the request stage.
boost::asio::awaitable<Result<void>> start_devtools_session(BrowserHandle& handle,
                                                            std::chrono::steady_clock::duration limit);

}  // namespace moor::web
