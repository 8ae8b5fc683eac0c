/*
 * Checks the DevTools helpers on literal JSON, with no browser or connection. Commands and answers
 * are compared as exact text, which also fixes key order and compactness. The table tests feed
 * events in sequence to one PageLoadTables with made-up times, so each step depends on the state
 * the earlier ones left. The header and resource type tests run lists of cases that include wrong
 * kinds and size limits.
 */
#include "moor-core/web/browser/devtools_protocol.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/browser/browser_errors.h"

namespace moor::web {
namespace {

using namespace std::chrono_literals;
using crawl::RequestDestination;

// For JSON the test expects to be valid; use it only where a parse failure would be a mistake in
// the test itself.
json::Value parse(std::string_view text) { return MUST(json::parse_value(text)); }

TEST(DevToolsCommand, CarriesTheSessionIdOnlyOnceAttached) {
  // "url" is given before "b" but comes out after it, which shows that keys are sorted and not
  // kept in the order given.
  json::Value params = json::Value::Object{{"url", "https://example.com/"}, {"b", 1}};
  EXPECT_EQ(MUST(encode_cdp_command(1, "Page.navigate", params, "")),
            R"({"id":1,"method":"Page.navigate","params":{"b":1,"url":"https://example.com/"}})");
  // Empty params are still written, as {}, and the session id follows them in key order.
  EXPECT_EQ(MUST(encode_cdp_command(7, "Page.enable", json::Value::Object{}, "S1")),
            R"({"id":7,"method":"Page.enable","params":{},"sessionId":"S1"})");
}

// The cases are all checked against id 5. The value 5.0 equals 5 as a number but is not held as an
// unsigned integer, so it must not match.
TEST(DevToolsCommand, OnlyANonNegativeIntegerIdAnswersACommand) {
  struct Case {
    const char* name;
    const char* message;
    bool matches;
  };
  const Case cases[] = {
      {"integer", R"({"id":5,"result":{}})", true},
      {"other id", R"({"id":6,"result":{}})", false},
      {"negative", R"({"id":-5,"result":{}})", false},
      {"float", R"({"id":5.0,"result":{}})", false},
      {"text", R"({"id":"5","result":{}})", false},
      {"event", R"({"method":"Page.loadEventFired","params":{}})", false},
  };
  for (const Case& c : cases) {
    // Adds the case's name to a failure, which the shared EXPECT line could not tell apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_response_to(parse(c.message), 5), c.matches);
  }
}

TEST(DevToolsCommand, ResultErrorAndMissingResult) {
  // The error text compared at the end is the English one, so the language is pinned.
  UiLanguageScope english(kUiEnglish);
  // A null error member does not count as a failure; the result beside it is returned.
  EXPECT_EQ(MUST(command_result(parse(R"({"id":1,"error":null,"result":{"a":1}})"), "X")), parse(R"({"a":1})"));
  EXPECT_TRUE(MUST(command_result(parse(R"({"id":1})"), "X")).is_null());
  // The method passed in appears in the error text, while the browser's code -32000 does not.
  Result<json::Value> failed = command_result(parse(R"({"id":1,"error":{"code":-32000}})"), "Page.navigate");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Could not capture the rendered page (Page.navigate)");
}

TEST(PageLoadTables, FollowOnlyTheEventsThatMatter) {
  PageLoadTables tables;
  // Fixed instants one second apart make the activity times exact and independent of the real
  // clock.
  const SteadyInstant t0 = SteadyInstant{} + 1s;
  const SteadyInstant t1 = t0 + 1s;
  auto apply = [&](std::string_view text, SteadyInstant now) { apply_page_load_event(tables, parse(text), now); };

  // Another lifecycle name and a lower-case spelling must both leave the set empty, since names
  // are compared exactly.
  apply(R"({"method":"Page.lifecycleEvent","params":{"name":"load","loaderId":"L"}})", t0);
  apply(R"({"method":"Page.lifecycleEvent","params":{"name":"domcontentloaded","loaderId":"L"}})", t0);
  EXPECT_TRUE(tables.loaded_loaders.empty());
  apply(R"({"method":"Page.lifecycleEvent","params":{"name":"DOMContentLoaded","loaderId":"L"}})", t0);
  EXPECT_TRUE(tables.loaded_loaders.contains("L"));

  // Two refusals with different causes: this one has a loader but a data: URL, the next has an
  // http URL but an empty loader id.
  apply(
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","loaderId":"L","request":{"url":"data:,x"}}})",
      t0);
  apply(
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"2","loaderId":"","request":{"url":"http://a/"}}})",
      t0);
  EXPECT_TRUE(tables.requests_in_flight.empty());
  EXPECT_TRUE(tables.last_network_activity.empty());

  // Request 3 is the first to be accepted, so it fills both tables: in flight under loader L, and
  // L active at t0.
  apply(
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"3","loaderId":"L","request":{"url":"https://a/x.js"}}})",
      t0);
  EXPECT_EQ(tables.requests_in_flight.at("3"), "L");
  EXPECT_EQ(tables.last_network_activity.at("L"), t0);

  // An unknown request id changes nothing, not even the activity time.
  apply(R"({"method":"Network.loadingFinished","params":{"requestId":"9"}})", t1);
  EXPECT_EQ(tables.last_network_activity.at("L"), t0);
  // A failure ends a request just as a finish does: the entry goes, and L's activity moves from t0
  // to t1.
  apply(R"({"method":"Network.loadingFailed","params":{"requestId":"3"}})", t1);
  EXPECT_TRUE(tables.requests_in_flight.empty());
  EXPECT_EQ(tables.last_network_activity.at("L"), t1);
}

// In byte order 'A' (0x41) comes before 'a' (0x61), so "Accept" is visited before "accept" and
// decides, whatever order the JSON text has. The two headers are judged separately: a line feed in
// one leaves the other intact.
TEST(CapturedRequestHeaders, FirstMatchInKeyOrderDecides) {
  struct Case {
    const char* name;
    const char* headers;
    std::optional<std::string> accept;
    std::optional<std::string> accept_language;
  };
  const Case cases[] = {
      {"capital sorts first", R"({"accept":"b","Accept":"a","Accept-Language":"ru"})", "a", "ru"},
      {"line feed refuses", R"({"Accept":"text/css","accept-language":"en\nx"})", "text/css", std::nullopt},
      {"tab allowed", R"({"ACCEPT":"a\tb"})", "a\tb", std::nullopt},
      {"DEL refuses", "{\"Accept\":\"a\x7f\"}", std::nullopt, std::nullopt},
      {"not a text stops the search", R"({"Accept":1,"accept":"x"})", std::nullopt, std::nullopt},
      {"not an object", R"(["Accept","x"])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value headers = parse(c.headers);
    crawl::RequestHeaders got = capture_request_headers(&headers);
    EXPECT_EQ(got.accept, c.accept);
    EXPECT_EQ(got.accept_language, c.accept_language);
  }
  EXPECT_TRUE(capture_request_headers(nullptr).empty());
  // One byte over the limit of 8192 is refused; exactly 8192, below, is still accepted.
  json::Value long_value = json::Value::Object{{"Accept", std::string(8193, 'a')}};
  EXPECT_FALSE(capture_request_headers(&long_value).accept);
  long_value = json::Value::Object{{"Accept", std::string(8192, 'a')}};
  EXPECT_TRUE(capture_request_headers(&long_value).accept);
}

// Script and XHR are real resource types without a destination of their own; "image" fails on case
// and the number 1 on kind. Each gives Other.
TEST(CapturedRequestDestination, ExactResourceTypes) {
  const std::pair<json::Value, RequestDestination> cases[] = {
      {"Image", RequestDestination::Image},  {"Stylesheet", RequestDestination::Style},
      {"Font", RequestDestination::Font},    {"Media", RequestDestination::Media},
      {"Script", RequestDestination::Other}, {"XHR", RequestDestination::Other},
      {"image", RequestDestination::Other},  {1, RequestDestination::Other},
  };
  for (const auto& [type, destination] : cases) EXPECT_EQ(destination_from_resource_type(&type), destination);
  EXPECT_EQ(destination_from_resource_type(nullptr), RequestDestination::Other);
}

// The body ends in a byte that is not valid UTF-8, so it could not be sent as plain JSON text. Its
// bytes 61 7B 7D encode to "YXt9" and the lone FF to "/w==". Both Set-Cookie pairs must survive in
// order.
TEST(PausedRequestAnswers, FulfilAndRefuse) {
  BrowserResponse response{200, {{"Content-Type", "text/css"}, {"Set-Cookie", "a"}, {"Set-Cookie", "b"}}, "a{}\xff"};
  EXPECT_EQ(MUST(json::write_value(fulfill_request_params("R1", response))),
            R"({"body":"YXt9/w==","requestId":"R1","responseCode":200,"responseHeaders":[)"
            R"({"name":"Content-Type","value":"text/css"},{"name":"Set-Cookie","value":"a"},)"
            R"({"name":"Set-Cookie","value":"b"}]})");
  // An empty body and an empty header list are still written as members, not left out.
  EXPECT_EQ(MUST(json::write_value(fulfill_request_params("R2", BrowserResponse{204, {}, ""}))),
            R"({"body":"","requestId":"R2","responseCode":204,"responseHeaders":[]})");
  EXPECT_EQ(MUST(json::write_value(fail_request_params("R3"))),
            R"({"errorReason":"BlockedByClient","requestId":"R3"})");
}

}  // namespace
}  // namespace moor::web
