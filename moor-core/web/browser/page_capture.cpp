#include "moor-core/web/browser/page_capture.h"

#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "moor-core/cancel/cancel_async.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/browser/browser_errors.h"
#include "moor-core/web/document_type.h"

namespace moor::web {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Evaluated in the capture's isolated world (whose globals the page cannot
// see and which keep from one poll to the next). True only when the page is
// scrolled to within 2 px of its bottom and neither its DOM nor its height
// changed for 650 ms; each call scrolls one step further down and wakes lazy
// images.
constexpr std::string_view kSettleScript = R"(
(() => {
  if (!globalThis.quillmoorObservation) {
    const state = { changedAt: performance.now(), height: 0 };
    new MutationObserver(() => { state.changedAt = performance.now(); }).observe(document.documentElement,
      { subtree: true, childList: true, attributes: true, characterData: true });
    globalThis.quillmoorObservation = state;
  }
  const state = globalThis.quillmoorObservation;
  for (const image of document.querySelectorAll("img[loading=lazy]")) image.loading = "eager";
  const height = document.documentElement.scrollHeight;
  if (height !== state.height) { state.height = height; state.changedAt = performance.now(); }
  const bottom = Math.max(0, height - innerHeight);
  if (scrollY < bottom - 2) {
    scrollTo({ top: Math.min(bottom, scrollY + Math.max(400, innerHeight * 0.8)), behavior: "instant" });
    state.changedAt = performance.now();
    return false;
  }
  return performance.now() - state.changedAt >= 650;
})())";

// The page as the browser holds it once settled: the root element's markup,
// and what fixed the mode the page is laid out in. The doctype node keeps
// its name and identifiers, but not whether the tokenizer forced quirks
// ("<!DOCTYPE html lang=en>" shows as "html" with empty identifiers); the
// document's compatMode says which mode it was.
constexpr std::string_view kSerializeScript = R"(
(() => {
  const doctype = document.doctype;
  return {
    html: document.documentElement.outerHTML,
    compatMode: document.compatMode,
    doctype: doctype && { name: doctype.name, publicId: doctype.publicId, systemId: doctype.systemId },
  };
})())";

const json::Value* member(const json::Value& object, std::string_view key) { return object.find(key); }

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* found = object.find(key);
  return found == nullptr ? nullptr : found->as_string();
}

std::optional<std::int64_t> signed_integer(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (const std::int64_t* negative = value->as_signed()) return *negative;
  if (const std::uint64_t* positive = value->as_unsigned();
      positive != nullptr && *positive <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(*positive);
  }
  return std::nullopt;
}

// The "value" inside an evaluation's "result".
const json::Value* evaluated_value(const json::Value& evaluation) {
  const json::Value* result = member(evaluation, "result");
  return result == nullptr ? nullptr : result->find("value");
}

bool has_exception(const json::Value& evaluation) {
  const json::Value* details = member(evaluation, "exceptionDetails");
  return details != nullptr && !details->is_null();
}

// The declaration that gives a copy of the page the browser's mode. The DOM
// shows an absent identifier as an empty one, which Chromium's mode does not
// tell apart either.
std::string captured_declaration(const json::Value& page) {
  const std::string* compat_mode = string_member(page, "compatMode");
  const bool quirks = compat_mode == nullptr || *compat_mode != "CSS1Compat";
  const json::Value* doctype = member(page, "doctype");
  if (doctype == nullptr || doctype->is_null()) {
    // Standards mode without a doctype: a script removed the node.
    return quirks ? std::string() : doctype_declaration(DoctypeToken{"html", {}, {}, false});
  }
  auto field = [&](std::string_view key) {
    const std::string* text = string_member(*doctype, key);
    return text == nullptr || text->empty() ? std::nullopt : std::optional<std::string>(*text);
  };
  DoctypeToken token{field("name"), field("publicId"), field("systemId"), false};
  if (token.name) {
    for (char& c : *token.name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  token.force_quirks = quirks && document_mode(token) != DocumentMode::Quirks;
  return doctype_declaration(token);
}

asio::awaitable<Result<void>> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return ok();
}

json::Value evaluate_params(std::int64_t context_id, std::string_view expression) {
  return json::Value::Object{{"contextId", context_id},
                             {"expression", std::string(expression)},
                             {"returnByValue", true}};
}

// Built outside the coroutines: g++ 12 cannot hold an initializer list
// across a suspension point.
json::Value navigate_params(const std::string& url) { return json::Value::Object{{"url", url}}; }
json::Value isolated_world_params(const std::string& frame_id) { return json::Value::Object{{"frameId", frame_id}}; }

// Steps 4 to 7: navigate, wait for the document, settle. Gives the execution
// context id and whether the page settled.
struct Settled {
  std::int64_t context_id = 0;
  bool settled = false;
};

asio::awaitable<Result<Settled>> load_and_settle(BrowserHandle& handle, CaptureContext& context, bool runs_scripts,
                                                 const CaptureTimings& timings, Clock::time_point deadline) {
  const Clock::time_point settle_end = deadline - timings.settle_margin;
  CO_TRY(navigation,
         co_await run_cdp_command(handle, context, "Page.navigate", navigate_params(context.page_url), deadline));
  const json::Value* error_text = member(navigation, "errorText");
  if (error_text != nullptr && !error_text->is_null()) co_return capture_failed_error();
  const std::string* loader_id = string_member(navigation, "loaderId");
  if (loader_id == nullptr) co_return capture_failed_error();
  const std::string loader = *loader_id;
  while (!handle.tables.loaded_loaders.contains(loader)) {
    CO_TRY(dropped, co_await next_cdp_message(handle, context, deadline));
    (void)dropped;
  }
  const Clock::time_point loaded_at = Clock::now();

  const std::string* frame_id = string_member(navigation, "frameId");
  if (frame_id == nullptr) co_return capture_failed_error();
  CO_TRY(world, co_await run_cdp_command(handle, context, "Page.createIsolatedWorld",
                                         isolated_world_params(*frame_id), deadline));
  std::optional<std::int64_t> context_id = signed_integer(member(world, "executionContextId"));
  if (!context_id) co_return capture_failed_error();

  std::optional<Clock::time_point> quiet_since;
  for (;;) {
    if (Clock::now() >= settle_end) co_return Settled{*context_id, false};
    Result<json::Value> poll = co_await run_cdp_command(handle, context, "Runtime.evaluate",
                                                        evaluate_params(*context_id, kSettleScript), settle_end);
    if (!poll && is_devtools_timed_out(poll.error())) co_return Settled{*context_id, false};
    if (!poll) co_return std::move(poll).error();
    if (has_exception(*poll)) co_return capture_failed_error();

    const Clock::time_point now = Clock::now();
    auto activity = handle.tables.last_network_activity.find(loader);
    const Clock::time_point last_activity =
        activity == handle.tables.last_network_activity.end() ? loaded_at : activity->second;
    bool own_request_in_flight = false;
    for (const auto& [request, request_loader] : handle.tables.requests_in_flight) {
      if (request_loader == loader) own_request_in_flight = true;
    }
    if (!context.has_pending_fetches() && !own_request_in_flight && now - last_activity >= timings.network_quiet) {
      if (!quiet_since) quiet_since = now;
      if (!runs_scripts || now - *quiet_since >= timings.script_wait) {
        const json::Value* value = evaluated_value(*poll);
        if (value != nullptr && value->as_bool() != nullptr && *value->as_bool())
          co_return Settled{*context_id, true};
      }
    }
    Result<void> slept = co_await race_with_cancellation(sleep_for(timings.poll_interval));
    if (!slept) co_return std::move(slept).error();
  }
}

asio::awaitable<Result<CapturedPage>> capture(BrowserHandle& handle, CaptureContext& context, bool runs_scripts,
                                              const CaptureTimings& timings) {
  handle.tables.clear();
  const Clock::time_point deadline = Clock::now() + timings.deadline;
  CO_TRY(settled, co_await load_and_settle(handle, context, runs_scripts, timings, deadline));
  context.close_interception();
  CO_TRY(serialised, co_await run_cdp_command(handle, context, "Runtime.evaluate",
                                              evaluate_params(settled.context_id, kSerializeScript), deadline));
  const json::Value* page = evaluated_value(serialised);
  const std::string* root_html = page == nullptr ? nullptr : string_member(*page, "html");
  if (root_html == nullptr) co_return capture_failed_error();
  std::string html = captured_declaration(*page);
  if (html.size() + root_html->size() > kMaxRenderedHtmlBytes) {
    co_return Error(texts::kResponseExceedsResourceSizeLimit);
  }
  html += *root_html;
  co_return CapturedPage{std::move(html), settled.settled};
}

}  // namespace

asio::awaitable<Result<CapturedPage>> capture_rendered_page(BrowserHandle& handle, std::string page_url,
                                                            std::optional<BrowserResponse> document,
                                                            CaptureFetcher* fetcher, bool runs_scripts,
                                                            CaptureTimings timings) {
  CaptureContext context(std::move(page_url), std::move(document), fetcher);
  Result<CapturedPage> outcome = co_await capture(handle, context, runs_scripts, timings);
  // Fetches still pending are cancelled, and waited for so that none of them
  // outlives the fetcher the crawl lent.
  context.close_interception();
  co_await context.drain(co_await asio::this_coro::executor);
  co_return outcome;
}

}  // namespace moor::web
