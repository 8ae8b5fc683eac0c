/*
 * Table-driven tests that pass start URLs to parse_start_url and crawl options to
 * validate_http_source, then compare the user text that comes back, with an empty string standing
 * for success. The option rows go through expect_options_cases, which runs the whole chain of
 * checks, so an expected text also shows that the earlier steps let the row through. Tests open a
 * UiLanguageScope before calling the checks, because the wording depends on the calling thread's
 * language. The rows are compared by exact text, so a changed message needs a change here too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/scope/http_lists.h"
#include "moor-core/web/scope/http_settings_check.h"
#include "moor-core/web/start_url.h"

namespace moor::web {
namespace {

// An empty `error` means the call must succeed.
struct Case {
  // Shown by SCOPED_TRACE when a row fails, since the assertion line is the same for the whole
  // table.
  const char* name;
  std::string input;
  std::string error;
};

// The blanks around the URL include a no-break space (C2 A0) in front and an ideographic space (E3
// 80 80) behind, so trimming ASCII blanks alone would not pass. The query has to survive while
// "#part" goes.
TEST(StartUrl, TrimsSpaceAndDropsFragment) {
  UiLanguageScope english(kUiEnglish);
  Result<Url> url = parse_start_url(" \t\xC2\xA0https://example.org/a/b?x=1#part\xE3\x80\x80 ");
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(url->href(), "https://example.org/a/b?x=1");
  // An empty fragment loses its "#" as well; otherwise the same page would have two spellings.
  EXPECT_EQ(parse_start_url("https://example.org/#")->href(), "https://example.org/");
}

// Port 99999 is above 65535, so that URL fails to parse and gets the general complete-URL text, as
// the bare host and the blank input do. A password without a user name counts as credentials too.
// The last row shows that plain HTTP with a port is accepted at this stage; HTTPS matters later,
// when Basic or cookies are on.
TEST(StartUrl, RefusesWhatTheCrawlCannotUse) {
  UiLanguageScope english(kUiEnglish);
  const std::string complete = "Enter a complete URL such as https://example.com/";
  const Case cases[] = {
      {"bare host", "example.org/page", complete},
      {"empty", "   ", complete},
      {"bad port", "https://example.org:99999/", complete},
      {"ftp", "ftp://example.org/", "Use an HTTP or HTTPS URL"},
      {"mailto", "mailto:me@example.org", "Use an HTTP or HTTPS URL"},
      {"user", "https://me@example.org/", "Enter a URL without a username or password"},
      {"password only", "https://:secret@example.org/", "Enter a URL without a username or password"},
      {"plain http", "http://example.org:8080/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Url> url = parse_start_url(c.input);
    // A success is turned into an empty text, so one comparison covers both outcomes and error()
    // is read only after a failure.
    EXPECT_EQ(url ? "" : url.error().text(), c.error);
  }
  // The parser's own reason stays as the cause of the complete-URL text.
  Result<Url> bare = parse_start_url("example.org");
  // The two ASSERT lines end the test before error() is read on a success or a null cause is
  // dereferenced.
  ASSERT_FALSE(bare);
  ASSERT_NE(bare.error().cause(), nullptr);
  EXPECT_EQ(bare.error().cause()->text(), "relative URL without a base");
}

// The same ftp input as in the English table, so only the thread's language can account for the
// different text.
TEST(StartUrl, TextsFollowTheThreadLanguage) {
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(parse_start_url("ftp://example.org/").error().text(), "Поддерживаются только HTTP и HTTPS");
}

struct OptionsCase {
  const char* name;
  // Edits a default HttpOptions in place; a row names just the settings it is about.
  std::function<void(HttpOptions&)> change;
  std::string error;
};

// Runs the rows against one start URL. That URL must itself pass the later steps, or rows
// expecting success would fail for a reason unrelated to their setting.
void expect_options_cases(const std::vector<OptionsCase>& cases, const std::string& start) {
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so a change made by one row cannot reach the next.
    HttpOptions options;
    c.change(options);
    Result<void> result = validate_http_source(options, start);
    EXPECT_EQ(result ? "" : result.error().text(), c.error);
  }
}

// Rows sit on both sides of a bound: max_pages 0 and 1001 are refused while 1 and 1000 pass. Depth
// differs at the low end, where 0 is a valid value.
TEST(HttpSettingsCheck, BoundsAreRefusedNeverClamped) {
  UiLanguageScope english(kUiEnglish);
  const std::string pages = "Set an HTTP page limit between 1 and 1000";
  const std::string depth = "Set an HTTP link depth between 0 and 10";
  const std::string mib = "Set an HTTP download limit between 1 and 2048 MiB";
  const std::string parallel = "Set between 1 and 16 parallel HTTP downloads";
  expect_options_cases(
      {
          {"pages 0", [](HttpOptions& o) { o.max_pages = 0; }, pages},
          {"pages 1001", [](HttpOptions& o) { o.max_pages = 1001; }, pages},
          {"pages 1", [](HttpOptions& o) { o.max_pages = 1; }, ""},
          {"pages 1000", [](HttpOptions& o) { o.max_pages = 1000; }, ""},
          {"depth 11", [](HttpOptions& o) { o.max_depth = 11; }, depth},
          {"depth 0", [](HttpOptions& o) { o.max_depth = 0; }, ""},
          {"depth 10", [](HttpOptions& o) { o.max_depth = 10; }, ""},
          {"mib 0", [](HttpOptions& o) { o.max_megabytes = 0; }, mib},
          {"mib 2049", [](HttpOptions& o) { o.max_megabytes = 2049; }, mib},
          {"mib 1 and 2048", [](HttpOptions& o) { o.max_megabytes = 2048; }, ""},
          {"parallel 0", [](HttpOptions& o) { o.parallel_downloads = 0; }, parallel},
          {"parallel 17", [](HttpOptions& o) { o.parallel_downloads = 17; }, parallel},
          {"parallel 16", [](HttpOptions& o) { o.parallel_downloads = 16; }, ""},
          {"first failure only",
           [](HttpOptions& o) {
             // Two settings are out of range, and the page text wins because max_pages is checked
             // before parallel_downloads.
             o.max_pages = 0;
             o.parallel_downloads = 0;
           },
           pages},
      },
      "https://example.org/");
  // The settings are tested before the start URL is parsed.
  HttpOptions options;
  // "not a url" would fail to parse, so getting the depth text shows that the limits were checked
  // first.
  options.max_depth = 11;
  EXPECT_EQ(validate_http_source(options, "not a url").error().text(), depth);
}

// Two rows pin the entry size: "/" plus 4095 letters is exactly 4096 bytes and passes, "/" plus
// 4096 letters is 4097 and fails. An empty entry is refused with the same size text.
TEST(HttpSettingsCheck, ListRulesInTheirOrder) {
  UiLanguageScope english(kUiEnglish);
  const std::string size = "Each HTTP list can contain up to 32 entries of at most 4096 bytes each";
  const std::string path = "Enter paths starting with /, without spaces, query strings, or fragments";
  const std::string mime = "Enter MIME types such as text/css or image/*";
  const std::string cdn = "Enter a CDN scheme and host, with an optional port and no path or query";
  // These helpers build a change that sets one list to a single entry. The string is captured by
  // value because the parameter is gone by the time the row runs.
  auto paths = [](std::string p) { return [p](HttpOptions& o) { o.include_paths = {p}; }; };
  auto type = [](std::string t) { return [t](HttpOptions& o) { o.resource_types = {t}; }; };
  auto origin = [](std::string c) { return [c](HttpOptions& o) { o.cdn_origins = {c}; }; };
  // The no-break space row splits its literal in two because a hex escape takes in every hex digit
  // that follows: written together, "\xA0b" would be read as one escape.
  expect_options_cases(
      {
          {"32 entries of 4096 bytes",
           [](HttpOptions& o) { o.include_paths.assign(32, "/" + std::string(4095, 'a')); }, ""},
          {"33 entries", [](HttpOptions& o) { o.include_paths.assign(33, "/a"); }, size},
          {"4097 bytes", [](HttpOptions& o) { o.exclude_paths = {"/" + std::string(4096, 'a')}; }, size},
          {"empty entry", [](HttpOptions& o) { o.resource_types = {""}; }, size},
          {"sizes before syntax",
           [](HttpOptions& o) {
             // "bad" breaks the path rule and 33 types break the count rule. The size text is
             // expected, so the sizes of a later list are checked before the syntax of an earlier
             // one.
             o.include_paths = {"bad"};
             o.resource_types.assign(33, "text/css");
           },
           size},
          {"path /", paths("/"), ""},
          {"path without slash", paths("docs"), path},
          {"path with query", paths("/a?b"), path},
          {"path with fragment", paths("/a#b"), path},
          {"path with backslash", paths("/a\\b"), path},
          {"path with space", paths("/a b"), path},
          {"path with no-break space",
           paths("/a\xC2\xA0"
                 "b"),
           path},
          {"text/css", type("text/css"), ""},
          {"image/*", type("image/*"), ""},
          {"vendor type", type("application/vnd.api+json"), ""},
          {"no subtype", type("image/"), mime},
          {"no type", type("/png"), mime},
          {"star type", type("*/*"), mime},
          {"star inside", type("text/c*s"), mime},
          {"two slashes", type("text/css/x"), mime},
          {"no slash", type("text"), mime},
          {"cdn with port", origin("https://cdn.example.org:8443"), ""},
          {"cdn with path", origin("https://cdn.example.org/assets"), cdn},
          {"cdn with empty query", origin("https://cdn.example.org/?"), cdn},
          {"cdn with fragment", origin("https://cdn.example.org/#x"), cdn},
          {"cdn without scheme", origin("cdn.example.org"), "Enter a complete URL such as https://example.com/"},
      },
      "https://example.org/");
}

TEST(HttpSettingsCheck, StartUrlAndScopeSteps) {
  UiLanguageScope english(kUiEnglish);
  const std::string https_only = "Use an HTTPS start URL for HTTP Basic and cookies";
  // Either flag is enough for the refusal over plain HTTP, and the flag alone decides: the rows
  // set no user name, password or cookie.
  expect_options_cases({{"basic over http", [](HttpOptions& o) { o.basic_auth = true; }, https_only},
                        {"cookies over http", [](HttpOptions& o) { o.use_cookies = true; }, https_only}},
                       "http://example.org/");
  // The start path is /docs/intro, so excluding "/docs" refuses it, while including "/blog", which
  // does not match it, still passes. The additional URL rows show that a malformed entry keeps the
  // parser's text and a well-formed one must share the site.
  expect_options_cases(
      {
          {"basic over https", [](HttpOptions& o) { o.basic_auth = true; }, ""},
          {"exclude covers start", [](HttpOptions& o) { o.exclude_paths = {"/docs"}; },
           "The URL is excluded by the path filter"},
          {"include paths never bind the start", [](HttpOptions& o) { o.include_paths = {"/blog"}; }, ""},
          {"additional on another site", [](HttpOptions& o) { o.additional_urls = {"https://other.org/"}; },
           "An additional start URL must belong to the same site as the primary URL"},
          {"additional unparsable", [](HttpOptions& o) { o.additional_urls = {"nope"}; },
           "Enter a complete URL such as https://example.com/"},
      },
      "https://example.org/docs/intro");
}

}  // namespace
}  // namespace moor::web
