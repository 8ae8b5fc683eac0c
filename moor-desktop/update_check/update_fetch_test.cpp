/*
 * Exercises the fetch and the full update check against a scripted HTTPS peer on the local
 * machine. The fixture builds its routes once for the suite, and the cases pick behaviour by path:
 * body sizes around the limit, redirect chains, error statuses, cut bodies and stalls. Error texts
 * are compared literally, so each case runs in English, and settings() supplies the peer's CA file
 * without which the TLS handshake fails. One test outside the fixture uses a bare listener to
 * reach the connect limit.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/json/value.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-desktop/update_check/update_check.h"

namespace moor::desktop {
namespace {

using namespace std::chrono_literals;
using moor::json::Value;
using ::testing::StartsWith;

// SemanticVersion::parse by itself refuses the leading "v"; the check at the end of the suite
// still expects version 0.2.8, so the manifest reader has to accept it.
constexpr std::string_view kManifest =
    R"({"version":"v0.2.8","pub_date":"2026-03-01T10:00:00Z","notes":"Faster restores",)"
    R"("platforms":{"windows-x86_64":{"signature":"c2ln","url":"https://downloads.example.org/q-0.2.8.zip"}}})";

// libcurl's time-out as the user reads it.
bool is_time_out(const moor::Error& error) {
  // Compares only the start of the text, so whatever detail follows may differ between time-outs.
  return error.kind() == moor::ErrorKind::Curl && error.text().starts_with("Timeout was reached");
}

Value answer(int status, Value::Array headers = {}) {
  return Value::Object{{"status", status}, {"headers", std::move(headers)}};
}
// A header is a nested array of name and value, hence the array inside the array.
Value redirect_to(const std::string& location) {
  return answer(302, Value::Array{Value::Array{"Location", location}});
}
Value body_of(std::size_t size) {
  return Value::Object{{"status", 200}, {"body_size", static_cast<std::uint64_t>(size)}};
}

// One HTTPS peer with a test CA for the whole suite; each case asks its own
// path. Plain HTTP targets of redirects are never contacted.
class UpdateFetch : public ::testing::Test {
 protected:
  // All routes must be in place before the peer is built, because it receives them as one
  // serialized JSON script.
  static void SetUpTestSuite() {
    Value::Object routes;
    routes["/empty"] = Value::Array{answer(204)};
    // This route and the next enclose the limit exactly: 262144 bytes must pass and 262145 must
    // fail.
    routes["/exact"] = Value::Array{body_of(kMaxUpdateManifestBytes)};
    routes["/over"] = Value::Array{body_of(kMaxUpdateManifestBytes + 1)};
    routes["/huge"] = Value::Array{body_of(4 * kMaxUpdateManifestBytes)};
    routes["/missing"] = Value::Array{answer(404)};
    routes["/broken"] = Value::Array{answer(503)};
    // The body is declared as 1000 bytes but cut after 10, which gives a failure after the
    // response has begun.
    routes["/cut"] = Value::Array{Value::Object{{"status", 200}, {"body_size", 1000}, {"cut_after", 10}}};
    routes["/manifest"] = Value::Array{Value::Object{{"status", 200}, {"body", std::string(kManifest)}}};
    routes["/no-version"] = Value::Array{Value::Object{{"status", 200}, {"body", R"({"notes":"x"})"}}};
    // /hop1 redirects four times and ends at /manifest; /hop0 is one more.
    routes["/hop0"] = Value::Array{redirect_to("/hop1")};
    // No leading slash here: this hop covers a relative Location, the later ones absolute paths.
    routes["/hop1"] = Value::Array{redirect_to("hop2")};
    routes["/hop2"] = Value::Array{redirect_to("/hop3")};
    routes["/hop3"] = Value::Array{redirect_to("/hop4")};
    routes["/hop4"] = Value::Array{redirect_to("/manifest")};
    routes["/to-http"] = Value::Array{redirect_to("http://localhost:9/updates/latest.json")};
    // The stall far exceeds the one-second limit its case sets, so only the client's time-out can
    // end the request.
    routes["/stall"] = Value::Array{Value::Object{{"status", 200}, {"body", "{}"}, {"stall", 30}}};
    routes["/slow-body"] =
        Value::Array{Value::Object{{"status", 200}, {"body_size", 1000}, {"pause_after", Value::Array{10, 30}}}};
    // Two stalls of 4 s make 8 s, over the 7 s its case allows, while either one alone fits.
    routes["/slow-hop"] = Value::Array{Value::Object{
        {"status", 302}, {"headers", Value::Array{Value::Array{"Location", "/slow-hop2"}}}, {"stall", 4}}};
    routes["/slow-hop2"] = Value::Array{Value::Object{{"status", 200}, {"body", "{}"}, {"stall", 4}}};
    routes["/updates/latest.json"] = Value::Array{Value::Object{{"status", 200}, {"body", std::string(kManifest)}}};
    s_peer = std::make_unique<moor::testing::ScriptedHttpPeer>(
        MUST(moor::json::write_value(Value::Object{{"routes", std::move(routes)}})), true);
  }
  static void TearDownTestSuite() { s_peer.reset(); }

  // A fatal failure here keeps the case from running, so no test body dereferences a peer that did
  // not start.
  void SetUp() override { ASSERT_TRUE(s_peer && s_peer->started()); }

  // Only the limits vary between callers; the CA file is always the peer's, since its certificate
  // is not in the system's store.
  static UpdateFetchSettings settings(UpdateFetchLimits limits = {}) { return {limits, s_peer->ca_file()}; }
  static std::string url(std::string_view path) { return s_peer->base() + std::string(path); }

  // Static because the suite's set-up and tear-down are static and the cases share one peer; its
  // request log therefore spans cases.
  static std::unique_ptr<moor::testing::ScriptedHttpPeer> s_peer;
  // Error texts follow the thread's interface language, so this member holds it at English for the
  // life of each case.
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};
std::unique_ptr<moor::testing::ScriptedHttpPeer> UpdateFetch::s_peer;

TEST_F(UpdateFetch, ReadsBodiesUpToTheLimitAndTreats204AsNoUpdate) {
  // nullopt, not an empty string: 204 has to stay distinguishable from an empty body.
  EXPECT_EQ(MUST(fetch_update_manifest(url("/empty"), settings())), std::nullopt);
  const auto exact = MUST(fetch_update_manifest(url("/exact"), settings()));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kMaxUpdateManifestBytes);
  // Four redirects, relative and absolute-path ones among them, are followed.
  EXPECT_EQ(MUST(fetch_update_manifest(url("/hop1"), settings())), std::optional<std::string>(kManifest));
}

TEST_F(UpdateFetch, RefusesWithTheTextOfEachFailure) {
  const std::string base = s_peer->base();
  struct Case {
    std::string name;
    std::string url;
    std::string text;
  };
  // The texts are whole chains, the outer context first and its cause after ": ". For refused
  // redirects the URL is the target that was turned down, not the page that named it: /hop0 is
  // refused at its fifth redirect, so /manifest appears.
  const std::vector<Case> cases = {
      {"one byte over the limit", url("/over"), "The update manifest is too large"},
      {"far over the limit", url("/huge"), "The update manifest is too large"},
      {"client error", url("/missing"), "HTTP status client error (404 Not Found) for url (" + base + "/missing)"},
      {"server error", url("/broken"),
       "HTTP status server error (503 Service Unavailable) for url (" + base + "/broken)"},
      {"fifth redirect", url("/hop0"),
       "error following redirect for url (" + base + "/manifest): Invalid update redirect"},
      {"redirect to plain HTTP", url("/to-http"),
       "error following redirect for url (http://localhost:9/updates/latest.json): Invalid update redirect"},
      {"plain HTTP request", "http://localhost:9/updates/latest.json", "The update URL must use HTTPS"},
      {"credentials in the request", "https://user:pw@localhost:9/", "The update URL must use HTTPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = fetch_update_manifest(c.url, settings());
    // A fatal check, since error() is read next; the first case that succeeds ends the test.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain_text(), c.text);
  }
  const std::string requests = s_peer->requests();
  // The path is the one both plain HTTP URLs use. The log belongs to the shared peer, so a case
  // that asks the peer for this path has to run after this one, as the update check's case does.
  EXPECT_EQ(requests.find("/updates/latest.json"), std::string::npos) << "plain HTTP was contacted";
}

TEST_F(UpdateFetch, BrokenBodyAndUntrustedCertificateAreTransportFailures) {
  const auto cut = fetch_update_manifest(url("/cut"), settings());
  ASSERT_FALSE(cut);
  // text() gives only the outermost context; libcurl's own error is one level down, in cause(),
  // which must be known to exist before it is dereferenced.
  EXPECT_EQ(cut.error().text(), "error reading response body for url (" + url("/cut") + ")");
  ASSERT_NE(cut.error().cause(), nullptr);
  EXPECT_EQ(cut.error().cause()->kind(), moor::ErrorKind::Curl);

  // The test CA is not in the system's store: only the extra file trusts it.
  const auto untrusted = fetch_update_manifest(url("/manifest"), UpdateFetchSettings{});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().text(), "error sending request for url (" + url("/manifest") + ")");
  ASSERT_NE(untrusted.error().cause(), nullptr);
  EXPECT_EQ(untrusted.error().cause()->kind(), moor::ErrorKind::Curl);
  EXPECT_THAT(untrusted.error().cause()->text(), StartsWith("SSL peer certificate or SSH remote key was not OK"));

  // The certificate file is read before any request is made, so this fails on the file alone,
  // although the URL is a working one.
  const auto no_ca = fetch_update_manifest(url("/manifest"), UpdateFetchSettings{{}, "/nonexistent/ca.pem"});
  ASSERT_FALSE(no_ca);
  EXPECT_EQ(no_ca.error().chain_text(), "could not read /nonexistent/ca.pem: No such file or directory (os error 2)");
}

// The limits are the test's own, far below the server's stalls, so the
// outcome does not depend on how fast the machine is. (Which phase a stall
// ends in is the broken body's case above.)
TEST_F(UpdateFetch, StallsEndAtTheWholeRequestLimit) {
  for (const char* path : {"/stall", "/slow-body"}) {
    SCOPED_TRACE(path);
    // The order is connect limit, then total limit: 10 s and 1 s. The smaller total governs both
    // phases.
    const auto result = fetch_update_manifest(url(path), settings({10s, 1s}));
    ASSERT_FALSE(result);
    // Only the end of the text is checked, because the two routes may time out in different phases
    // and so begin differently.
    EXPECT_TRUE(result.error().text().ends_with(" for url (" + url(path) + ")")) << result.error().text();
    ASSERT_NE(result.error().cause(), nullptr);
    EXPECT_TRUE(is_time_out(*result.error().cause())) << result.error().report();
  }
  // Each hop alone is within the limit, with three seconds to spare for the
  // first; the whole exchange is not, so the second hop runs out of time.
  const auto spanning = fetch_update_manifest(url("/slow-hop"), settings({10s, 7s}));
  ASSERT_FALSE(spanning);
  // The URL proves that the first hop was completed and followed; "sending request" shows that the
  // second had not begun to answer.
  EXPECT_EQ(spanning.error().text(), "error sending request for url (" + url("/slow-hop2") + ")");
  ASSERT_NE(spanning.error().cause(), nullptr);
  EXPECT_TRUE(is_time_out(*spanning.error().cause())) << spanning.error().report();
}

TEST(UpdateFetchConnect, TlsHandshakeWithoutAnswerEndsAtTheConnectLimit) {
  // The kernel accepts the connection; nothing ever answers the handshake.
  const moor::testing::LoopbackListener silent = moor::testing::listen_loopback();
  const std::string target = "https://127.0.0.1:" + std::to_string(silent.port) + "/updates/latest.json";
  const auto started = std::chrono::steady_clock::now();
  // The two limits lie far apart, 300 ms and 600 s, so the elapsed time below tells which of them
  // ended the attempt.
  const auto result = fetch_update_manifest(target, UpdateFetchSettings{{300ms, 600s}, std::nullopt});
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_TRUE(is_time_out(*result.error().cause())) << result.error().report();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 600s);  // not the whole-request limit
}

TEST_F(UpdateFetch, CheckForUpdateFillsThePlaceholdersAndChoosesTheAsset) {
  // The repeated arch placeholder shows that every occurrence is replaced, not just the first. The
  // target placeholder receives the platform alone, "windows", not the manifest key
  // "windows-x86_64".
  UpdateChannel channel{url("/updates/latest.json?v={{current_version}}&t={{target}}&a={{arch}}&again={{arch}}"),
                        "RWQ-test-key", settings()};
  const auto offered = MUST(check_for_update(channel));
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->version.to_string(), "0.2.8");
  EXPECT_EQ(offered->url.href(), "https://downloads.example.org/q-0.2.8.zip");
  EXPECT_EQ(offered->notes, "Faster restores");
  // 2026-03-01 is day 20513 since 1970-01-01: 20513 * 86400 + 10 * 3600 = 1772359200.
  EXPECT_EQ(offered->pub_date, 1772359200);
  // 0.2.7 is the version this build runs as, so the literal must change together with
  // MOOR_VERSION, and the manifest's version must stay above it.
  EXPECT_NE(s_peer->requests().find("/updates/latest.json?v=0.2.7&t=windows&a=x86_64&again=x86_64"),
            std::string::npos)
      << s_peer->requests();

  // The 204 must end the check before the manifest reader runs, as there is no body to parse.
  channel.url = url("/empty");
  EXPECT_EQ(MUST(check_for_update(channel)), std::nullopt);

  channel.url = url("/no-version");
  // Column 13 is the closing brace of {"notes":"x"}, where the reader knows that the field will
  // not come.
  EXPECT_EQ(check_for_update(channel).error().chain_text(), "missing field `version` at line 1 column 13");

  // Each pair leaves one half blank, first the key and then the URL, so either alone is enough to
  // refuse. A tab counts as blank too.
  for (auto [key, address] : {std::pair{" \t", url("/manifest")}, std::pair{"RWQ-test-key", std::string(" ")}}) {
    const auto refused = check_for_update(UpdateChannel{address, key, settings()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "An update channel is not configured for this build.");
  }
}

}  // namespace
}  // namespace moor::desktop
