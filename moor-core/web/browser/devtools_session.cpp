/*
 * Drives a DevTools session over one connection: sends commands, pumps incoming messages and
 * answers the requests the browser pauses. run_cdp_command sends a command, then calls
 * next_cdp_message until the matching response comes. Each pass of that pump answers one finished
 * fetch, takes one message, updates the handle's page-load tables and deals with a paused request.
 * Fetches run as separate coroutines that only store their outcome and wake the connection; the
 * pump does the sending, so writes to the WebSocket do not overlap. Before the fetcher goes away,
 * close_interception must be followed by drain.
 */
#include "moor-core/web/browser/devtools_session.h"

// g++ 12 wrongly reports Asio's coroutine frame operator delete as mismatched
// with its operator new once a coroutine call is inlined (-O2); which of this
// file's coroutines it hits depends on inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/web/browser/browser_errors.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The longest idle wait of the pump between two cancellation checks.
constexpr auto kIdleSlice = 10ms;

const std::string* string_member(const json::Value* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const json::Value* member = object->find(key);
  return member == nullptr ? nullptr : member->as_string();
}

// Handles one Fetch.requestPaused; true when the event is consumed (refused
// for its URL or method) and must not be handed back.
asio::awaitable<Result<bool>> handle_paused_request(BrowserHandle& handle, CaptureContext& context,
                                                    const json::Value* params) {
  const std::string* request_id = string_member(params, "requestId");
  // Also covers null params, so params can be dereferenced from here on. Without an id the request
  // could not be answered and would stay paused, so the capture fails.
  if (request_id == nullptr) co_return capture_failed_error();
  const json::Value* request = params->find("request");
  const std::string* url_text = string_member(request, "url");
  std::optional<Url> url;
  if (url_text != nullptr) {
    Result<Url> parsed = parse_start_url(*url_text);
    if (parsed) url = std::move(parsed).value();
  }
  const std::string* method = string_member(request, "method");
  // Only a GET with a parsable URL goes further. Anything else is refused at once, and the true
  // result keeps the event from the pump's caller.
  if (!url || method == nullptr || *method != "GET") {
    Result<void> refused = co_await answer_paused_request(handle, *request_id, std::nullopt);
    if (!refused) co_return std::move(refused).error();
    co_return true;
  }
  const json::Value* resource_type = params->find("resourceType");
  const std::string* type_text = resource_type == nullptr ? nullptr : resource_type->as_string();
  if (type_text != nullptr && *type_text == "Document") {
    std::optional<BrowserResponse> answer;
    // The prepared document answers one request for exactly page_url. Other document requests,
    // such as frames or a second load of the page, find `answer` empty and are refused.
    if (context.document && url->href() == context.page_url) {
      answer = std::move(context.document);
      // Moving from an optional leaves it engaged; without the reset a second request would be
      // answered with a moved-from response.
      context.document.reset();
    }
    Result<void> sent = co_await answer_paused_request(handle, *request_id, answer);
    if (!sent) co_return std::move(sent).error();
    co_return false;
  }
  // With nothing to fetch it, the request is refused rather than left paused, but the caller still
  // sees the event.
  if (!context.has_fetcher()) {
    Result<void> refused = co_await answer_paused_request(handle, *request_id, std::nullopt);
    if (!refused) co_return std::move(refused).error();
    co_return false;
  }
  // `request` cannot be null here, because the URL and method were read from it.
  crawl::BrowserRequest browser_request{
      .url = std::move(*url),
      .headers = capture_request_headers(request->find("headers")),
      .destination = destination_from_resource_type(resource_type),
  };
  // The request stays paused in the browser until the pump collects this fetch's outcome and
  // answers it.
  context.start_fetch(co_await asio::this_coro::executor, *request_id, std::move(browser_request), handle.connection);
  co_return false;
}

// Answers one finished fetch, if any.
asio::awaitable<Result<void>> answer_finished_fetch(BrowserHandle& handle, CaptureContext& context) {
  std::optional<CaptureContext::Finished> finished = context.take_finished();
  if (!finished) co_return ok();
  // Two levels of result: a failed outcome ends the pump with that error, while a successful one
  // holding no response only refuses this request.
  if (!finished->outcome) co_return std::move(finished->outcome).error();
  co_return co_await answer_paused_request(handle, finished->request_id, *finished->outcome);
}

// The commands that follow the attach, in order. Built outside the
// coroutines: g++ 12 cannot hold an initializer list across a suspension.
std::vector<std::pair<std::string_view, json::Value>> session_setup_commands() {
  // Fetch.enable comes last; from then on each request matching "*" is paused before it is sent
  // and waits for an answer. Bypassing service workers and the cache keeps them from serving
  // requests before they reach that point.
  return {
      {"Page.enable", json::Value::Object{}},
      {"Page.setLifecycleEventsEnabled", json::Value::Object{{"enabled", true}}},
      {"Network.enable", json::Value::Object{}},
      {"Network.setBypassServiceWorker", json::Value::Object{{"bypass", true}}},
      {"Network.setCacheDisabled", json::Value::Object{{"cacheDisabled", true}}},
      {"Fetch.enable",
       json::Value::Object{
           {"patterns", json::Value::Array{json::Value::Object{{"requestStage", "Request"}, {"urlPattern", "*"}}}}}},
  };
}

json::Value create_target_params() {
  json::Value::Object params;
  // A blank page requests nothing from the network while interception is not yet set up.
  params.emplace("url", std::string("about:blank"));
  return params;
}

json::Value attach_params(const std::string& target_id) {
  // flatten puts the session's messages directly on this connection, marked with a top-level
  // sessionId, the form encode_cdp_command writes.
  return json::Value::Object{{"flatten", true}, {"targetId", target_id}};
}

}  // namespace

// --- CaptureContext ----------------------------------------------------------

struct CaptureContext::FetchTask {
  std::string request_id;
  // Empty while the fetch runs. Once set, it is an error, a response, or a success without a
  // response, which means refuse the request.
  std::optional<Result<std::optional<BrowserResponse>>> outcome;
  // Shared with the spawned fetch's completion handler: Asio touches the
  // signal until that handler has run, which may be after the task is gone.
  std::shared_ptr<asio::cancellation_signal> cancel = std::make_shared<asio::cancellation_signal>();
};

// The fetcher is borrowed, and running fetches keep using it, so it must outlive them and not just
// this context.
CaptureContext::CaptureContext(std::string page_url_in, std::optional<BrowserResponse> document_in,
                               CaptureFetcher* fetcher)
    : page_url(std::move(page_url_in)), document(std::move(document_in)), m_fetcher(fetcher) {}

// Cancels running fetches but cannot wait for them; only drain does that.
CaptureContext::~CaptureContext() { close_interception(); }

void CaptureContext::start_fetch(const asio::any_io_executor& executor, std::string request_id,
                                 crawl::BrowserRequest request, std::weak_ptr<DevToolsConnection> wake) {
  auto task = std::make_shared<FetchTask>();
  task->request_id = std::move(request_id);
  // The list and the coroutine share the task, so either may let go of it first.
  m_tasks.push_back(task);
  // Counted before the spawn, so drain also waits for a fetch that has not begun to run.
  ++*m_live;
  asio::co_spawn(executor, run_fetch(m_fetcher, std::move(request), task, m_live, std::move(wake)),
                 asio::bind_cancellation_slot(task->cancel->slot(),
                                              [keep = task->cancel](const std::exception_ptr&) { (void)keep; }));
}

asio::awaitable<void> CaptureContext::run_fetch(CaptureFetcher* fetcher, crawl::BrowserRequest request,
                                                std::shared_ptr<FetchTask> task, std::shared_ptr<std::size_t> live,
                                                std::weak_ptr<DevToolsConnection> wake) {
  // Takes all it needs as arguments and touches no member, since the context may be destroyed
  // while the fetch is suspended.
  std::optional<Result<std::optional<BrowserResponse>>> outcome;
  try {
    outcome.emplace(co_await fetcher->fetch(std::move(request)));
  } catch (...) {
    // An exception, including one raised by cancellation, becomes an ordinary outcome, so the
    // count below is still lowered; otherwise drain would wait forever.
    outcome.emplace(error_from_exception(std::current_exception()));
  }
  // If close_interception has dropped the task from the list, this writes to the coroutine's own
  // reference and nobody reads it.
  task->outcome = std::move(outcome);
  --*live;
  // Ends the pump's idle wait so the answer goes out without waiting for the slice to pass. A
  // connection already gone is simply skipped.
  if (auto connection = wake.lock()) connection->wake();
}

std::optional<CaptureContext::Finished> CaptureContext::take_finished() {
  // Picks by start order, not finish order: with A still running and B and C done, B is returned
  // first.
  auto found =
      std::find_if(m_tasks.begin(), m_tasks.end(), [](const auto& task) { return task->outcome.has_value(); });
  if (found == m_tasks.end()) return std::nullopt;
  // Keeps the task alive past the erase, as its contents are moved out afterwards.
  std::shared_ptr<FetchTask> task = *found;
  m_tasks.erase(found);
  return Finished{std::move(task->request_id), std::move(*task->outcome)};
}

void CaptureContext::close_interception() {
  m_fetcher = nullptr;
  // The signal only asks a fetch to stop. The coroutine keeps its task and its place in m_live
  // until it ends, while outcomes not yet taken are dropped. A second call finds an empty list.
  for (const auto& task : m_tasks) task->cancel->emit(asio::cancellation_type::terminal);
  m_tasks.clear();
}

asio::awaitable<void> CaptureContext::drain(const asio::any_io_executor& executor) {
  asio::steady_timer pause(executor);
  // Polls the shared count every 2 ms, and the wait between checks lets the fetches run on the
  // executor. Call close_interception first, or this lasts as long as the slowest fetch.
  while (*m_live > 0) {
    pause.expires_after(2ms);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// --- Commands and the pump -----------------------------------------------------

asio::awaitable<Result<std::uint64_t>> send_cdp_command(BrowserHandle& handle, std::string_view method,
                                                        json::Value params) {
  // Raised before anything can fail, so an id is not reused after a failed send.
  std::uint64_t id = ++handle.last_command_id;
  if (!handle.connection) co_return capture_failed_error();
  // handle.session_id decides the target: the browser while it is empty, the attached page
  // afterwards.
  CO_TRY(text, encode_cdp_command(id, method, params, handle.session_id));
  Result<void> sent = co_await handle.connection->send_text(std::move(text));
  if (!sent) co_return std::move(sent).error();
  co_return id;
}

asio::awaitable<Result<void>> answer_paused_request(BrowserHandle& handle, std::string_view request_id,
                                                    const std::optional<BrowserResponse>& response) {
  // Returns once the command is written, without waiting for the browser's reply. That reply
  // reaches the pump later under its own id: while command 12 is awaited, an answer sent as 13
  // gets a reply that run_cdp_command passes over.
  if (response) {
    CO_TRY(id,
           co_await send_cdp_command(handle, "Fetch.fulfillRequest", fulfill_request_params(request_id, *response)));
    (void)id;
  } else {
    CO_TRY(id, co_await send_cdp_command(handle, "Fetch.failRequest", fail_request_params(request_id)));
    (void)id;
  }
  co_return ok();
}

asio::awaitable<Result<json::Value>> next_cdp_message(BrowserHandle& handle, CaptureContext& context,
                                                      Clock::time_point deadline) {
  for (;;) {
    // Checked on every pass and before the deadline, so cancellation wins when both apply.
    if (Result<void> live = check_cancelled(); !live) co_return std::move(live).error();
    // From the deadline on, even messages already queued are left unread.
    if (Clock::now() >= deadline) co_return devtools_timed_out_error();
    // Done before taking a message, so a steady stream of events cannot hold back finished
    // fetches.
    Result<void> answered = co_await answer_finished_fetch(handle, context);
    if (!answered) co_return std::move(answered).error();
    if (!handle.connection) co_return capture_failed_error();
    std::optional<Result<std::string>> received = handle.connection->take_message();
    if (!received) {
      // Nothing yet: sleep until a message arrives or a fetch ends, in slices
      // short enough for a Stop to be seen at once.
      co_await handle.connection->wait_activity(std::min(deadline, Clock::now() + kIdleSlice));
      // Why the wait ended does not matter; the next pass checks everything again. With 3 ms left
      // the wait is 3 ms, not 10.
      continue;
    }
    if (!*received) co_return std::move(*received).error();
    CO_TRY(message, json::parse_value(received->value()));
    // The tables are updated before the message is handed on, so a caller that inspects them sees
    // this event included.
    apply_page_load_event(handle.tables, message, Clock::now());
    if (event_method(message) == "Fetch.requestPaused") {
      CO_TRY(consumed, co_await handle_paused_request(handle, context, message.find("params")));
      if (consumed) continue;
    }
    co_return message;
  }
}

asio::awaitable<Result<json::Value>> run_cdp_command(BrowserHandle& handle, CaptureContext& context,
                                                     std::string_view method, json::Value params,
                                                     Clock::time_point deadline) {
  CO_TRY(id, co_await send_cdp_command(handle, method, std::move(params)));
  for (;;) {
    CO_TRY(message, co_await next_cdp_message(handle, context, deadline));
    // Messages that do not match are dropped here, but their effect on the tables and on paused
    // requests has already taken place in the pump.
    if (is_response_to(message, id)) co_return command_result(message, method);
  }
}

asio::awaitable<Result<void>> start_devtools_session(BrowserHandle& handle, Clock::duration limit) {
  // One deadline covers all the commands: with a limit of 5 s, a target that takes 3 s to create
  // leaves 2 s for the attach and setup together.
  const Clock::time_point deadline = Clock::now() + limit;
  CaptureContext context;
  CO_TRY(created, co_await run_cdp_command(handle, context, "Target.createTarget", create_target_params(), deadline));
  const std::string* target_id = string_member(&created, "targetId");
  if (target_id == nullptr) co_return chromium_start_error();
  CO_TRY(attached,
         co_await run_cdp_command(handle, context, "Target.attachToTarget", attach_params(*target_id), deadline));
  const std::string* session_id = string_member(&attached, "sessionId");
  if (session_id == nullptr) co_return chromium_start_error();
  // Stored only now, because the two commands above must go to the browser and those below to the
  // page.
  handle.session_id = *session_id;

  const std::size_t count = session_setup_commands().size();
  for (std::size_t i = 0; i < count; ++i) {
    // Each pass builds the list anew and moves one step out, so only a plain pair lives across the
    // suspension. The index stays valid because every build has the same length.
    std::pair<std::string_view, json::Value> step = std::move(session_setup_commands()[i]);
    Result<json::Value> result =
        co_await run_cdp_command(handle, context, step.first, std::move(step.second), deadline);
    // The first refused command stops the setup, and the later ones, Fetch.enable among them, are
    // not sent.
    if (!result) co_return std::move(result).error();
  }
  co_return ok();
}

}  // namespace moor::web
