/*
 * These tests check which texts are accepted as a CDN origin, in what form they come back, and
 * that errors follow the thread's language. Each sets its language first, since the expected texts
 * depend on it.
 */
#include "moor-core/web/start_url.h"

#include <gtest/gtest.h>

#include <vector>

#include "moor-core/base/ui_language.h"

namespace moor::web {
namespace {

// The view covers a whole string literal, so data() is null-terminated and can serve as a const
// char* in the table.
constexpr std::string_view kCdnText = "Enter a CDN scheme and host, with an optional port and no path or query";

// The default port 443 disappears from the parsed form while 8080 stays. The two "#" rows depend
// on the search in the raw text, because parse_start_url has already removed the fragment. The ftp
// and user name rows keep that parser's own errors, as it runs before the origin checks.
TEST(StartUrlTest, CdnOriginsAreSchemeHostAndPortOnly) {
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* text;
    const char* expected;  // the parsed origin, or the error text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"https://cdn.example.com", "https://cdn.example.com/", true},
      {"https://cdn.example.com/", "https://cdn.example.com/", true},
      {"http://cdn.example.com:8080", "http://cdn.example.com:8080/", true},
      {"HTTPS://CDN.Example.com:443/", "https://cdn.example.com/", true},
      {"https://cdn.example.com/assets", kCdnText.data(), false},
      {"https://cdn.example.com/?", kCdnText.data(), false},
      {"https://cdn.example.com?v=1", kCdnText.data(), false},
      {"https://cdn.example.com#", kCdnText.data(), false},
      {"https://cdn.example.com/#top", kCdnText.data(), false},
      {"ftp://cdn.example.com", "Use an HTTP or HTTPS URL", false},
      {"https://user@cdn.example.com", "Enter a URL without a username or password", false},
      {"https://:secret@cdn.example.com", "Enter a URL without a username or password", false},
      {"cdn.example.com", "Enter a complete URL such as https://example.com/", false},
      {"", "Enter a complete URL such as https://example.com/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Url> r = validate_cdn_origin(c.text);
    // A wrong outcome ends the test at this row and prints the URL or error that came instead.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? r->href() : r.error().text());
    EXPECT_EQ(r ? r->href() : r.error().text(), c.expected);
  }
}

TEST(StartUrlTest, TextsFollowTheThreadsLanguage) {
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(validate_cdn_origin("https://cdn.example.com/a").error().text(),
            "Для CDN укажите схему и хост с необязательным портом, без пути и параметров");
  // A mailto address parses as a complete URL, so it gets past the first check and is refused for
  // its scheme.
  EXPECT_EQ(parse_start_url("mailto:a@example.com").error().text(), "Поддерживаются только HTTP и HTTPS");
}

}  // namespace
}  // namespace moor::web
