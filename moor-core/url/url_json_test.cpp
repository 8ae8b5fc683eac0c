// URL values inside record documents: the JSON engine's Url hook over this
// parser, its error texts with their positions and the written form.
#include <optional>

#include <gtest/gtest.h>

#include "moor-core/json/record.h"
#include "moor-core/json/url_codec.h"
#include "moor-core/url/url.h"

namespace moor {
namespace {

// The expected column is that of the closing quote, counted in the raw document: "example.com"
// with its quotes has 13 characters. In the second case the escape takes two columns and decodes
// to a tab. The URL parser drops tabs, yet the message must show it, so the text quoted is the
// decoded string and not the parser's cleaned input. The integer case fails on its type, with its
// own wording.
TEST(UrlJsonTest, ParserReasonsBecomeJsonErrorsWithTheQuotedText) {
  struct Case {
    const char* document;
    const char* error;
  };
  const Case cases[] = {
      {R"("example.com")", R"(relative URL without a base: "example.com" at line 1 column 13)"},
      {R"("exa\tmple")", R"(relative URL without a base: "exa\tmple" at line 1 column 11)"},
      {R"("http://[::1")", R"(invalid IPv6 address: "http://[::1" at line 1 column 13)"},
      {R"("http://1.2.3.999/")", R"(invalid IPv4 address: "http://1.2.3.999/" at line 1 column 19)"},
      {R"("https://a b/")", R"(invalid domain character: "https://a b/" at line 1 column 14)"},
      {R"("https://")", R"(empty host: "https://" at line 1 column 10)"},
      {R"("say \"hi\"")", R"(relative URL without a base: "say \"hi\"" at line 1 column 12)"},
      {"7", "invalid type: integer `7`, expected a string representing an URL at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto u = json::decode<Url>(c.document);
    ASSERT_FALSE(u.has_value()) << u->href();
    EXPECT_EQ(u.error().kind(), ErrorKind::Json);
    EXPECT_EQ(u.error().text(), c.error);
  }
}

TEST(UrlJsonTest, WrittenInTheNormalisedSerialisation) {
  // The first pair covers scheme case, a JSON escape, Punycode and the dropped default port 443;
  // the others the added root path, ".." removal and quotes encoded in the query but not written
  // raw.
  const char* pairs[][2] = {
      {R"("HTTPS://user@B\u00fccher.example:443")", R"("https://user@xn--bcher-kva.example/")"},
      {R"("http://example.com")", R"("http://example.com/")"},
      {R"("https://h/a/../b?q=\"x\"#f")", R"("https://h/b?q=%22x%22#f")"},
  };
  for (const auto& [input, written] : pairs) {
    SCOPED_TRACE(input);
    auto u = json::decode<Url>(input);
    ASSERT_TRUE(u.has_value()) << u.error().text();
    EXPECT_EQ(json::encode(*u).value(), written);
  }
  // Two layers: decoding succeeds, and the optional inside the result is empty.
  auto absent = json::decode<std::optional<Url>>("null");
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace moor
