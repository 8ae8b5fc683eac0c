/*
 * Checks the link map, the relative references, single links and whole style sheets against one
 * small set of crawled resources. The fixture builds the resources and then the map that borrows
 * them; the tests compare results by the address or the offline path of a resource. The cases lean
 * on the fixture's order and its URLs, so a new resource belongs at the end of the list, before
 * the map is built, and must not reuse a URL that a test expects to be missing.
 */
#include "moor-core/web/offline/offline_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "moor-core/web/offline/offline_link_map.h"

namespace moor::web {
namespace {

using crawl::BrowserRequest;
using crawl::RequestDestination;
using crawl::RequestHeaders;
using crawl::Resource;

Url url(std::string_view text) { return Url::parse(text).value(); }

// Url and final URL start out equal, so the map lists such a resource once. The text is copied
// into `url` before it is moved into `final_url`; the other order would leave `url` with a
// moved-from string.
Resource resource(std::string url_text, std::string offline_path, std::string content_type,
                  RequestHeaders headers = {}) {
  Resource r;
  r.url = url_text;
  r.final_url = std::move(url_text);
  r.offline_path = std::move(offline_path);
  r.content_type = std::move(content_type);
  r.request_headers = std::move(headers);
  return r;
}

const RequestHeaders kWebp{"image/webp", std::nullopt};

// GoogleTest constructs the fixture anew for each test, so a change made to the resources in one
// test does not reach another.
class OfflineLinks : public ::testing::Test {
 protected:
  OfflineLinks() {
    resources.push_back(resource("https://e.com/", "offline/index.html", "text/html"));
    resources.push_back(resource("https://e.com/a/b/page.html", "offline/a/b/page.html", "text/html"));
    resources.push_back(resource("https://e.com/img/x.png", "offline/img/x.png", "image/png"));
    // This is resources[3]: a redirected page with three different names that all lead to
    // "offline/new.html".
    Resource moved = resource("https://e.com/old", "offline/new.html", "text/html");
    moved.final_url = "https://e.com/new";
    moved.aliases = {"https://e.com/alias"};
    resources.push_back(moved);
    // One URL fetched by the crawl and again for the browser with its Accept.
    resources.push_back(resource("https://e.com/pic", "offline/pic.html", "text/html"));
    resources.push_back(resource("https://e.com/pic", "offline/pic--1.webp", "image/webp", kWebp));
    // Stored with its tracking parameter, so that a link can match the written form while its
    // normalised form is not in the map.
    resources.push_back(resource("https://e.com/p?utm_source=a", "offline/p--1.html", "text/html"));
    resources.push_back(resource("https://e.com/css/x.css", "offline/css/x.css", "Text/CSS; charset=utf-8"));
    // Has to come after the last push_back: the map points at the vector's elements and their
    // strings, and growth of the vector would move them.
    map = build_offline_link_map(resources);
  }

  // Returns the resource itself so that tests can compare addresses; the two "/pic" variants have
  // the same URL and could not be told apart by it.
  [[nodiscard]] const Resource* lookup(std::string_view link, LinkKind kind,
                                       std::span<const BrowserRequest> requests = {}) const {
    const OfflineTarget* target = find_offline_target(map, url(link), kind, requests);
    return target == nullptr ? nullptr : target->resource;
  }

  // The empty request list stands for a page that was not rendered. `page_path` names the file
  // being written and `base` the URL that its links are resolved against.
  [[nodiscard]] OfflineRewriteContext context(std::string_view page_path, std::string_view base) const {
    return OfflineRewriteContext{url(base), offline_placeholder_url(page_path), {}, &map};
  }

  std::vector<Resource> resources;
  OfflineLinkMap map;
};

TEST_F(OfflineLinks, MapFindsEveryNameOfAResource) {
  for (const char* name : {"https://e.com/old", "https://e.com/new", "https://e.com/alias"}) {
    EXPECT_EQ(lookup(name, LinkKind::Page), &resources[3]) << name;
  }
  // One entry, because just one resource has this name, and it is not listed again for its other
  // names.
  EXPECT_EQ(map.targets.at("https://e.com/new").size(), 1U);
  // Exact text only.
  EXPECT_EQ(lookup("https://e.com/NEW", LinkKind::Page), nullptr);
  EXPECT_EQ(lookup("https://e.com/new/", LinkKind::Page), nullptr);
}

TEST_F(OfflineLinks, MapPicksTheVariantThatSuitsTheReference) {
  // Both "/pic" variants are candidates; resources[4] is chosen because it has no request headers.
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Page), &resources[4]);
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Other), &resources[4]);
  // Not rendered: by content type.
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Image), &resources[5]);
  // Neither fits a style sheet: the one without request headers.
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Style), &resources[4]);
  // Rendered: the browser's own request decides.
  const std::vector<BrowserRequest> requests{{url("https://e.com/pic"), RequestHeaders{}, RequestDestination::Image}};
  // The request has empty headers, which equal those of resources[4]. That HTML variant wins over
  // the WebP one, so a matching request outranks the content type.
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Image, requests), &resources[4]);
  // The headers match resources[5], but a Style destination does not fit an Image link, so the
  // request is passed over. The content type then leads to the same resource.
  const std::vector<BrowserRequest> wrong_kind{{url("https://e.com/pic"), kWebp, RequestDestination::Style}};
  EXPECT_EQ(lookup("https://e.com/pic", LinkKind::Image, wrong_kind), &resources[5]);
  // A single target is taken whatever its type; two with headers and no fit are not.
  EXPECT_EQ(lookup("https://e.com/", LinkKind::Style), &resources[0]);
  EXPECT_EQ(lookup("https://e.com/css/x.css", LinkKind::Style), &resources[7]);
  // Both variants carry headers and are HTML. For Style no rule applies and the list has two
  // entries, so the result is null; for Page the first entry is taken all the same.
  std::vector<Resource> both{resource("https://e.com/z", "offline/z1", "text/html", kWebp),
                             resource("https://e.com/z", "offline/z2", "text/html", RequestHeaders{"x", "y"})};
  const OfflineLinkMap two = build_offline_link_map(both);
  EXPECT_EQ(find_offline_target(two, url("https://e.com/z"), LinkKind::Style, {}), nullptr);
  EXPECT_EQ(find_offline_target(two, url("https://e.com/z"), LinkKind::Page, {})->resource, &both[0]);
}

TEST_F(OfflineLinks, PlaceholdersAndRelativeReferences) {
  EXPECT_EQ(offline_placeholder_url("offline/a b/c.html").path(), "/offline/a%20b/c.html");
  // A relative reference makes sense between URLs of one origin, so every placeholder must share
  // it.
  EXPECT_EQ(offline_placeholder_url("offline/a b/c.html").origin(), offline_placeholder_url("offline/x").origin());
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string_view relative;
  };
  // Covers climbing out of two folders, staying in one folder, linking to the page itself, and
  // going down from the top folder and from a nested one. In the last case "offline/x" is shared,
  // which leaves "z/w.html".
  const Case cases[] = {
      {"offline/a/b/page.html", "offline/img/x.png", "../../img/x.png"},
      {"offline/a/b/page.html", "offline/a/b/other.html", "other.html"},
      {"offline/a/b/page.html", "offline/a/b/page.html", ""},
      {"offline/index.html", "offline/docs/guide.html", "docs/guide.html"},
      {"offline/x/y.html", "offline/x/z/w.html", "z/w.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_offline_reference(offline_placeholder_url(c.from), offline_placeholder_url(c.to)), c.relative)
        << c.from << " -> " << c.to;
  }
}

TEST_F(OfflineLinks, ResolvesReferences) {
  // The page lies two folders below "offline", which is why links to the top of the copy begin
  // with "../../".
  const OfflineRewriteContext page = context("offline/a/b/page.html", "https://e.com/a/b/page.html");
  struct Case {
    std::string_view text;
    LinkKind kind;
    std::optional<std::string> result;
  };
  // An expected std::nullopt means the reference is removed, while "#" keeps a Page link that
  // leads nowhere. "page.html#intro" names the page itself, so just its fragment is left. "/other"
  // was not crawled, so it becomes the site's absolute URL without utm_source but with "k=1" and
  // its fragment.
  const Case cases[] = {
      {"../../img/x.png", LinkKind::Image, "../../img/x.png"},
      {"/img/x.png#part", LinkKind::Image, "../../img/x.png#part"},
      {"page.html", LinkKind::Page, "page.html"},
      {"page.html#intro", LinkKind::Page, "#intro"},
      {"#top", LinkKind::Page, "#top"},
      {" #top", LinkKind::Image, " #top"},
      {"data:image/png;base64,AAAA", LinkKind::Image, "data:image/png;base64,AAAA"},
      {"/other?utm_source=x&k=1#frag", LinkKind::Page, "https://e.com/other?k=1#frag"},
      {"mailto:x@e.com", LinkKind::Page, "#"},
      {"javascript:alert(1)", LinkKind::Page, "#"},
      {"javascript:alert(1)", LinkKind::Other, std::nullopt},
      {"", LinkKind::Page, "#"},
      {"   ", LinkKind::Page, "#"},
      {"", LinkKind::Image, std::nullopt},
      {"/missing.png", LinkKind::Image, std::nullopt},
      {"/old", LinkKind::Other, "../../new.html"},
      // The link as written wins over its normalised form when it was crawled so.
      {"/p?utm_source=a", LinkKind::Page, "../../p--1.html"},
      {"/д", LinkKind::Page, "https://e.com/%D0%B4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_offline_link(page, c.text, c.kind), c.result) << "'" << c.text << "'";
  }
}

TEST_F(OfflineLinks, RewritesStyleSheets) {
  // The sheet lies in "offline/css" and its base in "/css/", so "x.css" resolves to a crawled file
  // in the same folder and stays a bare name, while the image needs "../img/".
  const OfflineRewriteContext sheet = context("offline/css/site.css", "https://e.com/css/site.css");
  struct Case {
    std::string_view css;
    std::string_view result;
  };
  // Text outside a match survives, such as " screen;" after an import and the format(...) after a
  // font. "f.woff2" was not crawled and becomes "data:,". The double quotes inside the SVG text
  // turn into %22, and the bare fragment "#f" gains quotes but keeps its value.
  const Case cases[] = {
      {"a{color:red}", "a{color:red}"},
      {"@import 'x.css' screen;", "@import \"x.css\" screen;"},
      {"@import url( x.css );", "@import \"x.css\";"},
      {"b{background:URL( '../img/x.png' )}", "b{background:url(\"../img/x.png\")}"},
      {"@font-face{src:url(f.woff2) format('woff2')}", "@font-face{src:url(\"data:,\") format('woff2')}"},
      {"i{background:url('data:image/svg+xml,<svg a=\"1\">')}",
       "i{background:url(\"data:image/svg+xml,<svg a=%221%22>\")}"},
      {"p>q{background:url(#f)}", "p>q{background:url(\"#f\")}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_css(c.css, sheet), c.result) << c.css;
}

}  // namespace
}  // namespace moor::web
