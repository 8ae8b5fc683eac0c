// The fetch's small rules on their own: request headers, entity tags, Vary,
// the resume check and the download budget.
#include "moor-core/web/download/request_helpers.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"

namespace moor::web {
namespace {

// Gives an absent header a text of its own, so that the checks can tell it from a header set to
// empty.
std::string header_value(const HttpRequest& request, std::string_view name) {
  const SecretBuffer* value = request.header(name);
  return value == nullptr ? "<absent>" : std::string(value->view());
}

TEST(RequestHelpersTest, RequestAndConditionalHeaders) {
  HttpRequest none(MUST(Url::parse("http://e.org/")));
  apply_request_headers(none, {});
  EXPECT_TRUE(none.headers().empty());

  HttpRequest both(MUST(Url::parse("http://e.org/")));
  // An empty text is still a present value: Accept is set to empty rather than left out.
  apply_request_headers(both, crawl::RequestHeaders{std::string(), std::string("de")});
  EXPECT_EQ(header_value(both, "Accept"), "");
  EXPECT_EQ(header_value(both, "Accept-Language"), "de");

  crawl::Resource previous;
  previous.etag = "\"v1\"";
  HttpRequest conditional(MUST(Url::parse("http://e.org/")));
  add_conditional_headers(conditional, previous);
  EXPECT_EQ(header_value(conditional, "If-None-Match"), "\"v1\"");
  EXPECT_EQ(header_value(conditional, "If-Modified-Since"), "<absent>");
}

TEST(RequestHelpersTest, EntityTags) {
  EXPECT_TRUE(is_quoted_value("\"a\""));
  EXPECT_FALSE(is_quoted_value("W/\"a\""));
  EXPECT_FALSE(is_quoted_value(""));
  struct Case {
    const char* etag;
    bool valid;
  };
  // The empty quoted tag passes, since nothing has to stand between the quotes. The last case
  // fails because its two bytes after "caf" lie above 0x7e.
  const Case cases[] = {
      {"\"abc\"", true},  {"W/\"abc\"", true}, {"\"\"", true}, {"abc", false},      {"W/", false},
      {"\"a b\"", false}, {"\"a\"b\"", false}, {"\"", false},  {"\"a\tb\"", false}, {"\"caf\xC3\xA9\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etag);
    const std::optional<std::string> etag = response_etag(HeaderFields{{"etag", c.etag}});
    EXPECT_EQ(etag.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(*etag, c.etag);
    }
  }
  // Only the first ETag counts.
  EXPECT_EQ(response_etag(HeaderFields{{"etag", "bad"}, {"etag", "\"good\""}}), std::nullopt);
}

TEST(RequestHelpersTest, VaryOnEverything) {
  struct Case {
    const char* name;
    HeaderFields headers;
    bool all;
  };
  // Items are split at commas and trimmed before the comparison, so "**" stays one item and
  // differs from "*". The \x01 byte disqualifies the whole value, so its star does not count.
  const Case cases[] = {
      {"listed with another", {{"vary", "Accept-Encoding, *"}}, true},
      {"second line, spaced", {{"vary", "Accept"}, {"vary", "  *  "}}, true},
      {"two stars", {{"vary", "**"}}, false},
      {"Accept alone", {{"vary", "Accept"}}, false},
      {"not text", {{"vary", "*\x01"}}, false},
      {"none", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(response_varies_on_all(c.headers), c.all);
  }
}

TEST(RequestHelpersTest, OnlyAnExactContinuationResumes) {
  // Of 1000 bytes 100 are committed, so a fitting answer covers positions 100 to 999 and declares
  // 900 bytes.
  const crawl::Partial partial{MUST(Url::parse("http://e.org/a")), "\"v1\"", 1000, 100, "text/plain"};
  const HeaderFields good = {{"content-range", "bytes 100-999/1000"}, {"content-length", "900"}, {"etag", "\"v1\""}};
  EXPECT_TRUE(is_valid_resume_response(good, partial, 100));
  // Copies the good headers without the named field and appends the new value, if given. The
  // position does not matter, because fields are looked up by name.
  const auto with = [&](std::string_view name, std::optional<std::string> value) {
    HeaderFields headers;
    for (const auto& field : good) {
      if (field.first != name) headers.push_back(field);
    }
    if (value) headers.emplace_back(std::string(name), *value);
    return headers;
  };
  struct Case {
    const char* name;
    HeaderFields headers;
    std::uint64_t committed;
  };
  // Each case differs from the accepted one in a single point, so a refusal comes from the rule it
  // names. With 101 committed, the range would have to start at 101, and the unchanged headers no
  // longer fit.
  const Case cases[] = {
      {"unknown total", with("content-range", "bytes 100-999/*"), 100},
      {"other offset", good, 101},
      {"no length", with("content-length", std::nullopt), 100},
      {"wrong length", with("content-length", "899"), 100},
      {"gzip", with("content-encoding", "gzip"), 100},
      {"weak form of the tag", with("etag", "W/\"v1\""), 100},
      {"no tag", with("etag", std::nullopt), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_valid_resume_response(c.headers, partial, c.committed));
  }
  EXPECT_TRUE(is_valid_resume_response(with("content-encoding", "identity"), partial, 100));
}

TEST(RequestHelpersTest, BudgetChargesOnlyGrowth) {
  // Fixes the language, as the limit's message is compared word for word below.
  UiLanguageScope english(kUiEnglish);
  DownloadBudget budget{1000};
  QuotaCharge charge{&budget, 0};
  EXPECT_EQ(*charge_download_quota(charge, 600), 600U);
  // The argument is the running total: 900 after 600 takes only 300 more, leaving 100.
  EXPECT_EQ(*charge_download_quota(charge, 900), 900U);
  EXPECT_EQ(budget.remaining, 100U);
  // 1500 needs 600 beyond the 900 charged, but only 100 remain; the error reports 900 + 100 =
  // 1000.
  const Result<std::uint64_t> over = charge_download_quota(charge, 1500);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "The crawl reached the total download limit");
  EXPECT_EQ(download_quota_available(over.error()), std::optional<std::uint64_t>(1000));
  // Added context must not hide the number, which is searched for through the error's chain.
  EXPECT_EQ(download_quota_available(over.error().context("fetch")), std::optional<std::uint64_t>(1000));
  EXPECT_EQ(budget.remaining, 100U);
  refund_download_quota(charge);
  EXPECT_EQ(budget.remaining, 1000U);
  EXPECT_EQ(charge.charged, 0U);

  // Without a budget pointer there is no limit, so even the largest total passes.
  QuotaCharge unlimited;
  EXPECT_EQ(*charge_download_quota(unlimited, UINT64_MAX), UINT64_MAX);
}

}  // namespace
}  // namespace moor::web
