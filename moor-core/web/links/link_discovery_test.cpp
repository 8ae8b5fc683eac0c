/*
 * Runs link extraction over small HTML and CSS texts and compares the text, order, page flag and
 * source span of each link with expected values. Two kinds of input are covered: whole documents,
 * read by content type through extract_links, and bare style text, read by extract_css_links and
 * scan_css_references. The tables hold the ordinary matching rules, one row per rule, while the
 * separate tests cover the base URL, byte positions, attributes without a value and very large
 * input. Links are compared as written in the source, before they are resolved against the base.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "moor-core/web/links/css_references.h"
#include "moor-core/web/links/link_discovery.h"

namespace moor::web {
namespace {

Url url(std::string_view text) { return MUST(Url::parse(text)); }

using Links = std::vector<std::pair<std::string, bool>>;

// Reduces the result to text and page flag, so that a table row can state the whole expected list.
// The base and the spans are dropped here, so tests of those call extract_links themselves.
Links links_of(std::string_view html, std::string_view type = "text/html") {
  Links out;
  for (const DiscoveredLink& link : extract_links(html, url("https://e.org/dir/p.html"), type).links) {
    out.emplace_back(link.url, link.page);
  }
  return out;
}

TEST(LinkDiscovery, HtmlTable) {
  struct Case {
    const char* name;
    const char* html;
    Links links;
  };
  // The order of the expected links is part of the rule. In "srcset pieces" the srcset attribute
  // is written before src, yet s.png is expected first and the srcset pieces follow in their own
  // order.
  const Case cases[] = {
      {"rel tokens are case-sensitive",
       R"x(<link rel="Stylesheet" href="a.css"><link rel="preload" as="font" href="f.woff2">
         <link rel="canonical" href="c"><link rel=" icon  shortcut" href="i.ico">)x",
       {{"f.woff2", false}, {"i.ico", false}}},
      {"bare fragment is a page link", R"x(<a href="#top">x</a><a>no href</a>)x", {{"#top", true}}},
      {"srcset pieces",
       R"x(<img srcset=" a.png 1x,, b.png 2x " src="s.png">)x",
       {{"s.png", false}, {"a.png", false}, {"b.png", false}}},
      {"srcset with data: gives nothing", R"x(<img srcset="a.png 1x, data:image/png;base64,xx 2x">)x", {}},
      {"div with src and style",
       R"x(<div src="d.png" style="background: url( ' bg.png ' )"></div>)x",
       {{"d.png", false}, {"bg.png", false}}},
      {"style element",
       "<style>@import url(\"a.css\") screen; p{background:URL(b.png)} i{x:url()}</style>",
       {{"a.css", false}, {"b.png", false}, {"", false}}},
      {"unvisited elements give nothing",
       R"x(<iframe src="f.html"></iframe><embed src="e.swf"><img poster="p">)x",
       {}},
      {"iframe with style gives its src", R"x(<iframe style="" src="f.html"></iframe>)x", {{"f.html", false}}},
      {"video poster and source",
       R"x(<video poster="p.jpg"><source src="v.mp4"></video><audio src="a.mp3">)x",
       {{"p.jpg", false}, {"v.mp4", false}, {"a.mp3", false}}},
      {"character references decoded",
       R"x(<a href="/q?a=1&amp;b=2">x</a><script src="s.js"></script>)x",
       {{"/q?a=1&b=2", true}, {"s.js", false}}},
      {"parser repairs markup",
       R"x(<table><a href="moved">x</a><tr><td><img src="t.png">)x",
       {{"moved", true}, {"t.png", false}}},
      {"input image", R"x(<input type="image" src="go.png">)x", {{"go.png", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(links_of(c.html), c.links);
  }
}

TEST(LinkDiscovery, BaseAndContentTypes) {
  const Url page = url("https://e.org/dir/p.html");
  DiscoveredLinks two_bases =
      extract_links(R"x(<base href="/other/#x"><base href="https://x.org/"><a href="a">)x", page, "text/html");
  // The first base with an href wins. "/other/#x" is resolved against the page URL and loses its
  // fragment, and the second base changes nothing.
  EXPECT_EQ(two_bases.base.href(), "https://e.org/other/");
  EXPECT_EQ(extract_links(R"x(<base href="javascript:alert(1)">)x", page, "text/html").base.href(), page.href());
  // A base without an href does not use up the first place, so the one after it still counts.
  EXPECT_EQ(extract_links(R"x(<base target="_blank"><base href="/b/">)x", page, "text/html").base.href(),
            "https://e.org/b/");
  // A vertical tab is part of a tag name: "base\v" is an unknown element that
  // sets no base, and "a\v" no link. A form feed ends the name.
  DiscoveredLinks unknown =
      extract_links("<base\v href=\"https://x.org/\"><a\v href=\"v\"></a\v><a href=\"q\">", page, "text/html");
  EXPECT_EQ(unknown.base.href(), page.href());
  ASSERT_EQ(unknown.links.size(), 1U);
  EXPECT_EQ(unknown.links[0].url, "q");
  EXPECT_EQ(extract_links("<base\f href=\"https://x.org/\">", page, "text/html").base.href(), "https://x.org/");

  // A style sheet with a charset parameter is read as CSS against the page URL.
  DiscoveredLinks css = extract_links("a{background:url(x.png)}", page, "Text/CSS; charset=windows-1251");
  EXPECT_EQ(css.base.href(), page.href());
  ASSERT_EQ(css.links.size(), 1U);
  EXPECT_EQ(css.links[0].url, "x.png");
  // The same markup gives no link as plain text and one link as XHTML, so the content type alone
  // decides whether it is parsed.
  EXPECT_EQ(links_of("<a href=x>", "text/plain"), Links{});
  EXPECT_EQ(links_of("<a href=x>", "application/xhtml+xml"), (Links{{"x", true}}));
}

TEST(LinkDiscovery, SpansPointAtTheSourceBytes) {
  // The two-byte letter in front makes byte and character positions differ. The first value begins
  // at byte 18: 9 bytes of paragraph, then 9 up to the opening quote. It ends at 25, as the raw
  // "a&amp;b" has 7 bytes.
  const std::string html =
      "<p>\xD0\xAF</p><a href='a&amp;b'>x</a><style>p{x:url( \"c.png\" )}</style><img src=d.png>";
  DiscoveredLinks found = extract_links(html, url("https://e.org/"), "text/html");
  ASSERT_EQ(found.links.size(), 3U);
  // A span is half-open, so its length is end minus begin. It covers the raw source without the
  // quotes, not the decoded text.
  auto source = [&](const DiscoveredLink& link) {
    return html.substr(link.span.begin, link.span.end - link.span.begin);
  };
  EXPECT_EQ(source(found.links[0]), "a&amp;b");
  EXPECT_EQ(source(found.links[1]), "c.png");
  EXPECT_EQ(source(found.links[2]), "d.png");
}

TEST(LinkDiscovery, AnAttributeWithoutAValueHasAnEmptySpan) {
  // The parser sets no value position for these; a span must never come from
  // memory it left unset.
  for (const std::string html : {"<a href=>x</a><img src=\"s.png\">", "<a href>x</a><img src=\"s.png\">",
                                 "<a href= >x</a><img src=\"s.png\">"}) {
    DiscoveredLinks found = extract_links(html, url("https://e.org/"), "text/html");
    ASSERT_EQ(found.links.size(), 2U) << html;
    // The link is still reported, only without a position. The image after it shows that later
    // spans stay correct.
    EXPECT_EQ(found.links[0].span, SourceSpan{}) << html;
    const SourceSpan image = found.links[1].span;
    EXPECT_EQ(html.substr(image.begin, image.end - image.begin), "s.png") << html;
  }
}

TEST(CssReferences, PatternGroups) {
  struct Case {
    const char* css;
    std::vector<std::pair<std::string, bool>> refs;  // trimmed text, is_import
  };
  // Quotes are removed only when they enclose the whole value: a stray word after the closing
  // quote, or a missing closing quote, leaves them in the text. An empty url() still counts as a
  // reference, but an empty @import string does not. "@importurl(" lacks the separating space, so
  // it is an ordinary url().
  const Case cases[] = {
      {R"x(@import url("a.css") screen;)x", {{"a.css", true}}},
      {R"x(@import 'b.css';)x", {{"b.css", true}}},
      {R"x(@IMPORT "c.css";)x", {{"c.css", true}}},
      {R"x(@import "";)x", {}},
      {"p{x:URL(  d.png  )}", {{"d.png", false}}},
      {"p{x:url()}", {{"", false}}},
      {R"x(p{x:url("e(1).png")})x", {{"e(1).png", false}}},
      {R"x(p{x:url("f.png" x)})x", {{"\"f.png\" x", false}}},
      {R"x(p{x:url('g.png)})x", {{"'g.png", false}}},
      {"p{x:url(h.png", {}},
      {"p{x:url(\n i.png \n)}", {{"i.png", false}}},
      {"@import\turl(j.css)@importurl(k.png)", {{"j.css", true}, {"k.png", false}}},
      {"url(a)url(b) url(\xE2\x80\x83m\xE2\x80\x83)", {{"a", false}, {"b", false}, {"m", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    std::vector<std::pair<std::string, bool>> got;
    std::vector<std::string> texts = extract_css_links(c.css);
    std::vector<CssReference> refs = scan_css_references(c.css);
    // The two functions must report the same references in the same order, because the loop pairs
    // them by index.
    ASSERT_EQ(texts.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) got.emplace_back(texts[i], refs[i].is_import());
    EXPECT_EQ(got, c.refs);
  }
}

TEST(CssReferences, HostileInputStaysLinear) {
  // Many openings without a closing parenthesis or quote: each must not
  // rescan the rest of the text.
  std::string css = "url(\"";
  for (int i = 0; i < 200000; ++i) css += "url( @import ";
  EXPECT_TRUE(scan_css_references(css).empty());
}

}  // namespace
}  // namespace moor::web
