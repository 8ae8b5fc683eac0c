// The bridge against the project's scripted HTTP server on loopback.
#include "moor-core/curl/curl_transfer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "moor-core/cancel/block_on.h"
#include "moor-core/json/value.h"
#include "moor-core/testing/http_peer.h"

namespace moor::curl {
namespace {

namespace asio = boost::asio;
using json::Value;
using namespace std::chrono_literals;

// What one exchange ended with.
struct Outcome {
  long status = 0;
  HeaderFields headers;
  std::string body;
  std::optional<Error> failure;
  bool overflow = false;
  // Counts the take_body() calls of a streamed run. It stays 0 for a collected body, which is
  // taken once after the loop.
  std::size_t pieces = 0;
};

// Byte i holds i mod 256, so byte 255 is followed by 0 again. The tests compare this with the
// bodies the server makes for body_size, which reveals lost, repeated or reordered bytes unless
// the shift is a multiple of 256.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 256);
  return out;
}

class CurlTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Value::Object routes;
    // 3 << 20 is 3,145,728 bytes, 48 times the 64 KiB pause threshold the test sets. The header
    // value has blanks at both ends and a tab inside, to tell trimming from collapsing.
    routes["/big"] =
        Value::Array{Value::Object{{"status", 200},
                                   {"headers", Value::Array{Value::Array{"X-Mixed-Case", "  spaced\tvalue \t"}}},
                                   {"body_size", 3 << 20}}};
    routes["/thousand"] = Value::Array{Value::Object{{"status", 200}, {"body_size", 1000}}};
    routes["/cut"] = Value::Array{Value::Object{{"status", 200}, {"body_size", 1000}, {"cut_after", 10}}};
    s_peer = std::make_unique<testing::ScriptedHttpPeer>(
        MUST(json::write_value(Value::Object{{"routes", std::move(routes)}})));
  }
  static void TearDownTestSuite() { s_peer.reset(); }
  // Runs before each test, so a server that did not start ends the test here, before exchange()
  // dereferences s_peer.
  void SetUp() override { ASSERT_TRUE(s_peer && s_peer->started()); }

  // Runs one GET of `path` to its end, taking the body as it comes.
  static Result<Outcome> exchange(const std::string& path, CurlTransfer::BodyMode mode) {
    asio::io_context io;
    // The coroutine reaches io, path and mode through the lambda's reference captures, so the
    // lambda object must stay alive until it ends; run is a named local for that reason, and
    // block_on returns only with the result.
    auto run = [&]() -> asio::awaitable<Result<Outcome>> {
      CO_TRY(multi, CurlMulti::create(io.get_executor()));
      CurlRequest request;
      request.url = s_peer->base() + path;
      request.protocols = "http";
      // Declared after multi and therefore destroyed before it on every exit, as the multi
      // handle's destructor requires.
      CO_TRY(transfer, CurlTransfer::create(request, mode));
      if (Result<void> started = multi->start(*transfer); !started) co_return std::move(started).error();
      Outcome out;
      // One deadline for the whole exchange: it is not renewed after a change, so a slow trickle
      // of bytes cannot prolong the test.
      const MonotonicInstant deadline = monotonic_now() + 60s;
      for (;;) {
        // Tested before finished(), because a transfer can end with bytes still waiting; the loop
        // drains them first. Taking them also resumes a connection paused at the threshold, which
        // would otherwise bring no further body bytes.
        if (mode.streamed && transfer->has_body()) {
          out.body += transfer->take_body();
          ++out.pieces;
          continue;
        }
        if (transfer->finished()) break;
        if (co_await transfer->wait(deadline) != CurlTransfer::Wait::Changed) co_return Error("the exchange stalled");
      }
      if (!mode.streamed) out.body = transfer->take_body();
      out.status = transfer->status();
      out.headers = transfer->headers();
      out.failure = transfer->failure();
      out.overflow = transfer->body_overflow();
      co_return out;
    };
    return block_on(io, run());
  }

  static std::unique_ptr<testing::ScriptedHttpPeer> s_peer;
};
std::unique_ptr<testing::ScriptedHttpPeer> CurlTransferTest::s_peer;

TEST_F(CurlTransferTest, AStreamedBodyFarLargerThanThePauseLimitArrivesWholeAndInOrder) {
  const Outcome out = MUST(exchange("/big", {true, 64 * 1024}));
  EXPECT_FALSE(out.failure);
  EXPECT_EQ(out.status, 200);
  EXPECT_TRUE(out.body == pattern(3 << 20)) << "body of " << out.body.size() << " bytes differs";
  // A single piece would mean that all 3 MiB were buffered in spite of the 64 KiB threshold.
  EXPECT_GT(out.pieces, 1U);
  // Names in lower case, values trimmed of blanks at both ends only.
  bool found = false;
  for (const auto& [name, value] : out.headers) {
    if (name == "x-mixed-case") found = value == "spaced\tvalue";
  }
  EXPECT_TRUE(found);
}

TEST_F(CurlTransferTest, ACollectedBodyIsKeptUpToItsLimitAndFailsPastIt) {
  // The limit is inclusive: 1000 bytes fit a limit of 1000, while a limit of 999 fails the same
  // body.
  const Outcome exact = MUST(exchange("/thousand", {false, 1000}));
  EXPECT_FALSE(exact.failure);
  EXPECT_EQ(exact.body, pattern(1000));

  const Outcome over = MUST(exchange("/thousand", {false, 999}));
  ASSERT_TRUE(over.failure);
  EXPECT_TRUE(over.overflow);
  EXPECT_EQ(over.failure->kind(), ErrorKind::Curl);
}

TEST_F(CurlTransferTest, ABodyThatBreaksOffIsATransientFailure) {
  const Outcome cut = MUST(exchange("/cut", {true, 64 * 1024}));
  ASSERT_TRUE(cut.failure);
  EXPECT_EQ(cut.failure->kind(), ErrorKind::Curl);
  EXPECT_TRUE(cut.failure->transient()) << cut.failure->report();
  // The 10 bytes that came before the break are still handed out, even though the transfer failed.
  EXPECT_EQ(cut.body, pattern(10));
}

}  // namespace
}  // namespace moor::curl
