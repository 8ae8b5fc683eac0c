/*
 * Checks the robots.txt matcher and the cache by origin without any network: rules are literal
 * texts, and answers are passed in as a status and a body. Two tests run tables of independent
 * cases, one feeds the matcher costly patterns, and the last walks a single cache through a
 * sequence in which each step relies on the entries left by the earlier ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/robots/robots_cache.h"
#include "moor-core/web/robots/robots_rules.h"

namespace moor::web {
namespace {

Url url(std::string_view text) { return MUST(Url::parse(text)); }

// Each row parses its own rules and asks about one URL, so rows can be added or reordered freely.
TEST(RobotsRules, MatcherTable) {
  struct Case {
    const char* name;
    const char* robots;
    const char* url;
    bool allowed;
  };
  // The second and third groups both name the crawler: the token of "quillmoor/2.0" ends at the
  // slash, and case is ignored. Their rules are combined and the "*" group is dropped, which is
  // why /public is allowed. For /private/open/a both rules match, and the Allow of length 13 beats
  // the Disallow of length 8.
  const char* groups =
      "User-agent: *\nDisallow: /\n\n"
      "User-agent: quillmoor/2.0\nDisallow: /private\n\n"
      "User-agent: Other\nUser-agent: QUILLMOOR\nAllow: /private/open\n";
  const Case cases[] = {
      {"empty text allows everything", "", "https://e.org/x", true},
      {"disallow all", "User-agent: *\r\nDisallow: /", "https://e.org/", false},
      {"robots.txt itself stays allowed", "User-agent: *\nDisallow: /", "https://e.org/robots.txt", true},
      {"own groups combined, star ignored", groups, "https://e.org/public", true},
      {"own group disallows", groups, "https://e.org/private/x", false},
      {"longer allow in the second own group", groups, "https://e.org/private/open/a", true},
      {"other agent only", "User-agent: Googlebot\nDisallow: /", "https://e.org/", true},
      {"QuillMoorBot is another agent", "User-agent: QuillMoorBot\nDisallow: /", "https://e.org/", true},
      {"longest match wins", "User-agent: *\nAllow: /a\nDisallow: /a/b", "https://e.org/a/b/c", false},
      {"allow wins a tie", "User-agent: *\nDisallow: /a\nAllow: /a", "https://e.org/a", true},
      {"empty disallow matches nothing", "User-agent: *\nDisallow:", "https://e.org/", true},
      {"query is matched", "User-agent: *\nDisallow: /*?print=", "https://e.org/page?print=1", false},
      {"query not present", "User-agent: *\nDisallow: /*?print=", "https://e.org/page", true},
      {"dollar anchors", "User-agent: *\nDisallow: /*.pdf$", "https://e.org/a.pdf", false},
      {"dollar anchors not a prefix", "User-agent: *\nDisallow: /*.pdf$", "https://e.org/a.pdf?x", true},
      {"star in the middle", "User-agent: *\nDisallow: /a*c/d", "https://e.org/abbbc/d/e", false},
      {"case matters in paths", "User-agent: *\nDisallow: /Admin", "https://e.org/admin", true},
      {"escapes normalised", "User-agent: *\nDisallow: /%c3%a4", "https://e.org/%C3%A4x", false},
      {"escaped unreserved characters decoded in the URL", "User-agent: *\nDisallow: /foo/bar/baz",
       "https://e.org/foo/bar/%62%61%7A", false},
      {"escaped unreserved characters decoded in the rule", "User-agent: *\nDisallow: /%7Euser/%41",
       "https://e.org/~user/A", false},
      {"escaped reserved character stays distinct", "User-agent: *\nDisallow: /a%2Fb", "https://e.org/a/b", true},
      {"escaped slash matches itself", "User-agent: *\nDisallow: /a%2fb", "https://e.org/a%2Fb", false},
      {"%2A in a rule is a literal star", "User-agent: *\nDisallow: /path/file-with-a-%2A.html",
       "https://e.org/path/file-with-a-*.html", false},
      {"%2A in a rule is no wildcard", "User-agent: *\nDisallow: /a%2Ab", "https://e.org/axyzb", true},
      {"%24 in a rule is a literal dollar", "User-agent: *\nDisallow: /path/foo-%24", "https://e.org/path/foo-$",
       false},
      {"%24 in a rule does not anchor", "User-agent: *\nDisallow: /a%24", "https://e.org/a", true},
      {"a star in the URL is no wildcard", "User-agent: *\nDisallow: /ab", "https://e.org/a*b", true},
      {"non-ASCII pattern", "User-agent: *\nDisallow: /\xC3\xA4", "https://e.org/\xC3\xA4", false},
      {"comments and spacing", "  user-agent :  *  # all\n Disallow : /x # no\n", "https://e.org/x", false},
      {"rules before any group ignored", "Disallow: /\nUser-agent: *\nAllow: /", "https://e.org/a", true},
      {"sitemap does not end a group", "User-agent: QuillMoor\nSitemap: https://e.org/s.xml\nDisallow: /x",
       "https://e.org/x", false},
      {"bom ignored", "\xEF\xBB\xBFUser-agent: *\nDisallow: /", "https://e.org/a", false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows fail at the same source line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RobotsRules::parse(c.robots, kRobotsProductToken).allows(url(c.url)), c.allowed);
  }
}

// Guards the matcher's single backtracking point: trying every way to share the path among 200
// stars would practically never end.
TEST(RobotsRules, HostilePatternsFinish) {
  std::string robots = "User-agent: *\n";
  for (int i = 0; i < 2000; ++i) robots += "Disallow: /" + std::string(200, '*') + "a*b*c*d$\n";
  // The path holds no "b", so each rule scans to the end and fails. Without a match no rule can be
  // skipped as shorter than the best one, so all 2000 are tried, and the URL is allowed.
  EXPECT_TRUE(RobotsRules::parse(robots, kRobotsProductToken).allows(url("https://e.org/" + std::string(2000, 'a'))));
}

TEST(RobotsCache, AnswersBecomeRules) {
  // The expected messages are English, and the text follows the calling thread's language.
  UiLanguageScope english(kUiEnglish);
  struct Case {
    std::uint16_t status;
    const char* text;  // or the error
    bool ok;
  };
  // Both edges of the usable statuses matter: 404 and 410 open the site, but the neighbouring 400
  // stops the crawl, as does a 302 that arrives here as the final answer.
  const Case cases[] = {
      {200, "User-agent: *\nDisallow: /a", true},
      {204, "", true},
      {401, "User-agent: *\nDisallow: /", true},
      {403, "User-agent: *\nDisallow: /", true},
      {404, "", true},
      {410, "", true},
      {500, "Stopped crawling because robots.txt returned HTTP 500", false},
      {429, "Stopped crawling because robots.txt returned HTTP 429", false},
      {302, "Stopped crawling because robots.txt returned HTTP 302", false},
      {400, "Stopped crawling because robots.txt returned HTTP 400", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Only 200 gets a body, so the disallow-all text expected for 401 and 403 must come from the
    // function itself.
    Result<std::string> text = robots_text_for_answer(c.status, c.status == 200 ? "User-agent: *\nDisallow: /a" : "");
    // Ends the test on a mismatch, because the next line would then compare rules with an error
    // message.
    ASSERT_EQ(text.has_value(), c.ok);
    EXPECT_EQ(text ? *text : text.error().text(), c.text);
  }
  // 13 characters for the agent line, 1 for the line break and 11 for the disallow line.
  EXPECT_EQ(kRobotsDisallowAll.size(), 25U);
  // The byte FF never occurs in UTF-8 and is replaced by U+FFFD, three bytes long.
  EXPECT_EQ(*robots_text_for_answer(200, "a\xFF"), "a\xEF\xBF\xBD");
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(robots_text_for_answer(503, "").error().text(), "robots.txt: HTTP 503; обход остановлен");
}

TEST(RobotsCache, OneEntryPerOriginUntilTheCrawlEnds) {
  RobotsCache cache;
  const Url page = url("https://e.org/private/page?q=1#f");
  EXPECT_EQ(robots_url_for(page).href(), "https://e.org/robots.txt");
  EXPECT_EQ(cache.allows(page, false), std::optional<bool>(true));
  // No entry yet means undecided, which a caller must not take for a refusal.
  EXPECT_EQ(cache.allows(page, true), std::nullopt);

  // A stop status leaves the origin empty: the next request asks again.
  EXPECT_FALSE(cache.store(page, 500, ""));
  EXPECT_EQ(cache.find(page), nullptr);

  ASSERT_TRUE(cache.store(page, 403, ""));
  // Another path on the same origin is answered from the entry stored through `page`.
  EXPECT_EQ(cache.allows(url("https://e.org/"), true), std::optional<bool>(false));
  // The first entry stays: a later answer does not replace it.
  ASSERT_TRUE(cache.store(page, 404, ""));
  // Had the 404 replaced the entry, the text would be empty.
  EXPECT_EQ(cache.find(page)->text, kRobotsDisallowAll);

  // Ports and schemes are separate origins.
  EXPECT_EQ(cache.allows(url("https://e.org:8443/"), true), std::nullopt);
  EXPECT_EQ(cache.allows(url("http://e.org/"), true), std::nullopt);
  ASSERT_TRUE(cache.store(url("http://e.org/x"), 404, ""));
  // The http origin is open through its own 404, while the https one still holds the disallow-all
  // entry.
  EXPECT_EQ(cache.allows(url("http://e.org/private"), true), std::optional<bool>(true));
}

}  // namespace
}  // namespace moor::web
