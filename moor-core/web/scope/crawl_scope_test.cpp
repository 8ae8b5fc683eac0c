/*
 * Checks the scope rules through their public functions, mostly with tables of URL, role and
 * expected reason. Scopes are made by make_scope from a start URL and options, so the parsing of
 * additional URLs and CDN origins takes part as well. Two tests settle the scope halfway to show
 * how the same kind of request is judged before and after the final URL is known.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/scope/crawl_scope.h"

namespace moor::web {
namespace {

using crawl::ResourceRole;

// These must equal the English interface texts exactly, since the checks compare whole strings.
const std::string kOutside = "Blocked a link outside the site";
const std::string kDowngrade = "Blocked a redirect from HTTPS to HTTP";
const std::string kSection = "Blocked a request outside the site section";
const std::string kFilter = "The URL is excluded by the path filter";

Url url(std::string_view text) { return MUST(Url::parse(text)); }

CrawlScope make_scope(std::string_view start, HttpOptions options = {}) {
  return MUST(build_crawl_scope(url(start), std::make_shared<const HttpOptions>(std::move(options))));
}

struct ScopeCase {
  const char* name;
  const char* url;
  ResourceRole role;
  std::string reason;  // empty: in scope
};

// A URL in scope yields no reason, which value_or turns into the empty string used in the tables.
// The trace adds the case name to a failure.
void expect_cases(const CrawlScope& scope, std::initializer_list<ScopeCase> cases) {
  for (const ScopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_scope(scope, url(c.url), c.role).value_or(""), c.reason);
  }
}

// Reason texts follow the thread's interface language, so each test holds an English scope for its
// lifetime.
class CrawlScopeTest : public ::testing::Test {
  UiLanguageScope m_english{kUiEnglish};
};

// The site is http on port 80, so a start may move to https on www, while a page on www or port
// 8080 is already outside. CDN origins open the scope to assets and runtime requests but not to
// pages.
TEST_F(CrawlScopeTest, SiteRuleByRole) {
  HttpOptions options;
  options.cdn_origins = {"https://cdn.example.net", "http://plain-cdn.example.net"};
  CrawlScope scope = make_scope("http://example.org/", options);
  expect_cases(scope, {
                          {"start upgrades to https www", "https://www.example.org/", ResourceRole::Start, ""},
                          {"page on another port", "http://example.org:8080/", ResourceRole::Page, kOutside},
                          {"page on www is another origin", "http://www.example.org/", ResourceRole::Page, kOutside},
                          {"asset on cdn", "https://cdn.example.net/a.png", ResourceRole::Asset, ""},
                          {"runtime on cdn", "https://cdn.example.net/a.js", ResourceRole::Runtime, ""},
                          {"page on cdn", "https://cdn.example.net/a.html", ResourceRole::Page, kOutside},
                          {"sitemap elsewhere", "http://other.org/sitemap.xml", ResourceRole::Sitemap, kOutside},
                      });
  CrawlScope secure = make_scope("https://example.org/");
  // same_site already refuses https to http, so the answer is the outside text and not the
  // downgrade text.
  expect_cases(secure,
               {{"start downgrade fails rule 1 first", "http://example.org/", ResourceRole::Start, kOutside}});

  // After settling on https, http on the same host is another origin, and an
  // http CDN is refused as a downgrade.
  settle_scope_site(scope, url("https://example.org/"));
  EXPECT_TRUE(scope.settled);
  expect_cases(scope, {
                          {"http page after settling", "http://example.org/a", ResourceRole::Page, kOutside},
                          {"http cdn asset", "http://plain-cdn.example.net/a.png", ResourceRole::Asset, kDowngrade},
                      });
}

// The start path has no trailing slash, so the section holds "/docs" itself and whatever follows
// "/docs/". The CDN cases show that the section is not applied there but exclusion is. In the
// escaped case "%6F" decodes to "o", which puts the path under "/docs/guide".
TEST_F(CrawlScopeTest, SectionAndPathFilters) {
  HttpOptions options;
  options.restrict_to_section = true;
  options.cdn_origins = {"https://cdn.example.net"};
  options.exclude_paths = {"/docs/private"};
  options.include_paths = {"/docs/guide"};
  CrawlScope scope = make_scope("https://example.org/docs", options);
  expect_cases(scope,
               {
                   {"section root", "https://example.org/docs", ResourceRole::Seed, ""},
                   {"below section", "https://example.org/docs/a.png", ResourceRole::Asset, ""},
                   {"prefix without boundary", "https://example.org/docsx", ResourceRole::Asset, kSection},
                   {"cdn ignores the section", "https://cdn.example.net/x.png", ResourceRole::Asset, ""},
                   {"excluded on cdn too", "https://cdn.example.net/docs/private/x", ResourceRole::Asset, kFilter},
                   {"excluded and not included", "https://example.org/docs/private/a", ResourceRole::Page, kFilter},
                   {"page not included", "https://example.org/docs/other", ResourceRole::Page, kFilter},
                   {"page included", "https://example.org/docs/guide/x", ResourceRole::Page, ""},
                   {"seed ignores include", "https://example.org/docs/other", ResourceRole::Seed, ""},
                   {"sitemap ignores filters", "https://example.org/sitemap.xml", ResourceRole::Sitemap, ""},
                   {"robots ignores filters", "https://example.org/robots.txt", ResourceRole::Robots, ""},
                   {"escaped path", "https://example.org/d%6Fcs/guide/a", ResourceRole::Page, ""},
               });
}

TEST_F(CrawlScopeTest, PrefixRule) {
  struct Prefix {
    const char* prefix;
    const char* path;
    bool match;
  };
  // A prefix ending in "/" does not match the path without it, since that path is shorter. The
  // empty prefix matches because the path's first byte is "/". "/%E4" decodes to invalid UTF-8,
  // yet both sides get the same replacement and still agree.
  const Prefix cases[] = {{"/docs", "/docs", true},    {"/docs", "/docs/a", true},   {"/docs", "/docsx", false},
                          {"/docs/", "/docs/a", true}, {"/docs/", "/docs", false},   {"", "/anything", true},
                          {"/Docs", "/docs", false},   {"/d%6Fcs", "/docs/a", true}, {"/docs", "/doc", false},
                          {"/%E4", "/%E4/x", true},    {"/%zz", "/%zz/a", true}};
  for (const Prefix& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " " + c.path);
    EXPECT_EQ(path_in_section(c.prefix, c.path), c.match);
  }
}

TEST_F(CrawlScopeTest, BuildKeepsStartsInOrderWithoutDuplicates) {
  HttpOptions options;
  // The second entry equals the start URL once parsed and is dropped. The www and plain forms of
  // "/b" are on the same site but have different hrefs, so both stay. With the start and "/c" that
  // makes four.
  options.additional_urls = {"https://www.example.org/b", " https://example.org/ ", "https://example.org/b#x",
                             "https://example.org/c"};
  CrawlScope scope = make_scope("https://example.org/", options);
  ASSERT_EQ(scope.starts.size(), 4U);
  EXPECT_EQ(scope.starts[1].href(), "https://www.example.org/b");
  EXPECT_EQ(scope.starts[2].href(), "https://example.org/b");
  EXPECT_FALSE(scope.settled);

  HttpOptions bad;
  // Both URLs are https, so the exception for ports 80 and 443 does not apply and 444 puts the URL
  // on another site.
  bad.additional_urls = {"https://example.org:444/"};
  Result<CrawlScope> built = build_crawl_scope(url("https://example.org/"), std::make_shared<HttpOptions>(bad));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text(), "An additional start URL must belong to the same site as the primary URL");
}

// In order: the upgrade between default ports, an upgrade from a port other than 80, a downgrade
// that fails although both ports are 443, www with equal custom ports, and a host that lacks the
// dot after "www".
TEST_F(CrawlScopeTest, SameSitePorts) {
  EXPECT_TRUE(same_site(url("http://example.org/"), url("https://example.org/")));
  EXPECT_FALSE(same_site(url("http://example.org:8080/"), url("https://example.org/")));
  EXPECT_FALSE(same_site(url("https://example.org/"), url("http://example.org:443/")));
  EXPECT_TRUE(same_site(url("https://www.example.org:8443/"), url("https://example.org:8443/")));
  EXPECT_FALSE(same_site(url("https://wwwexample.org/"), url("https://example.org/")));
}

// The www https hop passes only while the scope is unsettled. After settling it is refused
// although it has the site's own origin, because the hop is compared with the requested http URL.
TEST_F(CrawlScopeTest, RobotsRedirects) {
  CrawlScope scope = make_scope("http://example.org/");
  Url robots = url("http://example.org/robots.txt");
  EXPECT_TRUE(robots_hop_allowed(scope, robots, url("http://example.org/other-robots.txt")));
  EXPECT_TRUE(robots_hop_allowed(scope, robots, url("https://www.example.org/robots.txt")));
  EXPECT_FALSE(robots_hop_allowed(scope, robots, url("https://elsewhere.org/robots.txt")));
  settle_scope_site(scope, url("https://www.example.org/"));
  EXPECT_FALSE(robots_hop_allowed(scope, robots, url("https://www.example.org/robots.txt")));
}

// The path and query move to the site's host and scheme, and the fragment is lost.
TEST_F(CrawlScopeTest, RebaseAdditionalStartUrls) {
  Result<Url> rebased = rebase_start_url(url("https://www.example.org/"), url("http://example.org/a/b?q=1#f"));
  ASSERT_TRUE(rebased);
  EXPECT_EQ(rebased->href(), "https://www.example.org/a/b?q=1");
  // Without the "/." guard, "//x" would resolve to a host named x instead of a path.
  EXPECT_EQ(rebase_start_url(url("https://h.org/"), url("https://h.org//x"))->href(), "https://h.org//x");
  EXPECT_EQ(rebase_start_url(url("http://example.org/"), url("https://example.org/a")).error().text(), kDowngrade);
}

TEST_F(CrawlScopeTest, ResourceTypeFilter) {
  HttpOptions options;
  EXPECT_TRUE(resource_type_allowed(make_scope("https://e.org/", options), "anything"));
  options.resource_types = {"image/*", "text/CSS"};
  CrawlScope scope = make_scope("https://e.org/", options);
  EXPECT_TRUE(resource_type_allowed(scope, "IMAGE/PNG"));
  EXPECT_TRUE(resource_type_allowed(scope, " text/css ; charset=utf-8"));
  EXPECT_FALSE(resource_type_allowed(scope, "image"));
  EXPECT_FALSE(resource_type_allowed(scope, "font/woff2"));
}

}  // namespace
}  // namespace moor::web
