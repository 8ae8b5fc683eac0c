/*
 * Checks the page rewriter by comparing complete output strings, and the parse bound by feeding it
 * long repeated inputs. The OfflinePage fixture pretends that five resources were saved and
 * rewrites each input as the page at offline/a/b/page.html, so links to saved files climb two
 * folders with "../../". Expected pages are put together around the real head text by with_head.
 * The doctype cases also parse the finished copy again, to prove the mode and not just the
 * spelling.
 */
#include "moor-core/web/offline/offline_page_rewriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/web/links/html_document.h"
#include "moor-core/web/offline/html_parse_bound.h"
#include "moor-core/web/offline/page_doctype.h"

namespace moor::web {
namespace {

Url url(std::string_view text) { return Url::parse(text).value(); }

// The requested and the final URL are the same here, so no resource stands for a redirect.
crawl::Resource resource(std::string url_text, std::string offline_path, std::string content_type) {
  crawl::Resource r;
  r.url = url_text;
  r.final_url = std::move(url_text);
  r.offline_path = std::move(offline_path);
  r.content_type = std::move(content_type);
  return r;
}

class OfflinePage : public ::testing::Test {
 protected:
  // The map is built last, from the full list; a resource added afterwards would not be in it. The
  // last entry has a percent-encoded URL and a non-ASCII file name, to cover links where the two
  // spellings differ.
  OfflinePage() {
    resources.push_back(resource("https://e.com/a/b/page.html", "offline/a/b/page.html", "text/html"));
    resources.push_back(resource("https://e.com/img/x.png", "offline/img/x.png", "image/png"));
    resources.push_back(resource("https://e.com/css/x.css", "offline/css/x.css", "text/css"));
    resources.push_back(resource("https://e.com/new", "offline/new.html", "text/html"));
    resources.push_back(resource("https://e.com/%D1%8F.png", "offline/я.png", "image/png"));
    map = build_offline_link_map(resources);
  }

  // The base passed in the context is the page's own URL. It has no effect on the result, because
  // rewrite_offline_page works out its own.
  [[nodiscard]] std::string rewrite(std::string_view html) const {
    const Url page = url("https://e.com/a/b/page.html");
    return rewrite_offline_page(
        html, page, OfflineRewriteContext{page, offline_placeholder_url("offline/a/b/page.html"), {}, &map});
  }

  std::vector<crawl::Resource> resources;
  OfflineLinkMap map;
};

// Marks the place where the head text must appear, directly after the opening head tag that ends
// the first part.
std::string with_head(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kOfflineHeadText) + std::string(after);
}

// The other expectations are built from the constant itself and would follow any change to it.
// This length is what makes an accidental edit show up.
TEST_F(OfflinePage, HeadTextIsFixed) { EXPECT_EQ(kOfflineHeadText.size(), 285U); }

TEST_F(OfflinePage, RewritesAWholePage) {
  const std::string input =
      "<!DOCTYPE html><html lang=ru><head><meta charset=\"windows-1251\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=/x\"><base href=\"/img/\"><title>T</title>"
      "<script>alert(1)</script><link rel=\"stylesheet\" href=\"/css/x.css\">"
      "<link rel=\"canonical\" href=\"/a/b/page.html\"><link rel=preload as=image href=\"/gone.png\">"
      "<style>p>a{background:url(x.png)}</style></head>"
      "<body background=\"x.png\"><!-- note --><a href=\"/new#s\" ping=\"/p\">new</a>"
      "<a href=\"/elsewhere?utm_source=m&amp;q=1#f\">far</a><a href=\"mailto:x@e.com\">m</a>"
      "<img src=\"x.png\" srcset=\"x.png 1x, /nope.png 2x,x.png  3x\"><img src=\"data:image/gif;base64,R0\">"
      "<img srcset=\"x.png 1x, data:a 2x\"><img src=\"\"><img src=\"/я.png\" alt=\"я\">"
      "<form action=\"/post\"><button formaction=\"/b\">b</button></form><iframe src=\"/\"></iframe>"
      "<object data=\"/o\"><embed src=\"/e\"></object><video poster=\"x.png\"><source src=\"/v.mp4\"></video>"
      "<p style=\"background:url('x.png')\">&amp; é &nbsp;&lt;</p><svg><image xlink:href=\"x.png\"/></svg>"
      "<a href=\"#top\">top</a><a href=\"page.html?q#x\">q</a></body></html>";
  // Shows the outcomes for a link. A saved target becomes a relative path, so /new#s turns into
  // ../../new.html#s. A page that was not saved keeps its full live address, without utm_source. A
  // mailto link becomes "#". A missing image, preload or video loses its attribute, leaving for
  // example a bare "<source>". The srcset holding a data URL is dropped whole, whereas a data URL
  // in src stays.
  const std::string expected = with_head(
      "<!DOCTYPE html><html lang=\"ru\"><head>",
      "<title>T</title><link rel=\"stylesheet\" href=\"../../css/x.css\"><link rel=\"canonical\" href=\"page.html\">"
      "<link rel=\"preload\" as=\"image\"><style>p>a{background:url(\"../../img/x.png\")}</style></head>"
      "<body background=\"../../img/x.png\"><a href=\"../../new.html#s\">new</a>"
      "<a href=\"https://e.com/elsewhere?q=1#f\">far</a><a href=\"#\">m</a>"
      "<img src=\"../../img/x.png\" srcset=\"../../img/x.png 1x, ../../img/x.png 3x\">"
      "<img src=\"data:image/gif;base64,R0\"><img><img><img src=\"../../%D1%8F.png\" alt=\"я\">"
      "<form><button>b</button></form><video poster=\"../../img/x.png\"><source></video>"
      "<p style=\"background:url(&quot;../../img/x.png&quot;)\">&amp; é &nbsp;&lt;</p>"
      "<svg><image xlink:href=\"../../img/x.png\"></image></svg>"
      "<a href=\"#top\">top</a><a href=\"https://e.com/img/page.html?q#x\">q</a></body></html>");
  EXPECT_EQ(rewrite(input), expected);
}

// The copy keeps the mode a browser reads the live page in: standards,
// limited quirks or quirks. The mode is read back from the copy itself.
TEST_F(OfflinePage, KeepsTheDocumentTypeDeclaration) {
  // "doctype" is what the source page starts with, "written" is what the copy must start with, and
  // "mode" is how a parser must then read the copy.
  struct Case {
    const char* name;
    std::string_view doctype;
    std::string_view written;
    DocumentMode mode;
  };
  using enum DocumentMode;
  // The pairs that differ in one detail matter most. The same public identifier gives
  // LimitedQuirks with an empty system identifier and Quirks with none, so the empty one has to be
  // written as "". An identifier cut off by ">" is written without its closing quote, because
  // closing it would turn Quirks into NoQuirks. An identifier holding a double quote needs single
  // quotes around it.
  const Case cases[] = {
      {"HTML5", "<!doctype html>", "<!DOCTYPE html>", NoQuirks},
      {"none", "", "", Quirks},
      {"HTML5 in capitals after white space and comments", "\n <!-- a --><?b?> <!DOCTYPE HTML >", "<!DOCTYPE html>",
       NoQuirks},
      {"an attribute after the name", "<!DOCTYPE html lang=\"en\">", "<!DOCTYPE html PUBLIC>", Quirks},
      {"PUBLIC without an identifier", "<!DOCTYPE html PUBLIC>", "<!DOCTYPE html PUBLIC>", Quirks},
      {"SYSTEM without an identifier", "<!DOCTYPE html SYSTEM>", "<!DOCTYPE html PUBLIC>", Quirks},
      {"legacy with both identifiers",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\n"
       "  \"http://www.w3.org/TR/html4/loose.dtd\">",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">",
       LimitedQuirks},
      {"legacy with an empty system identifier", "<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN' ''>",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">", LimitedQuirks},
      {"legacy public only", "<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", Quirks},
      {"system only", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
       "<!DOCTYPE html SYSTEM \"about:legacy-compat\">", NoQuirks},
      {"an identifier cut by >", "<!DOCTYPE html SYSTEM \"about:legacy-compat>",
       "<!DOCTYPE html SYSTEM \"about:legacy-compat>", Quirks},
      {"identifier holding a double quote", "<!DOCTYPE html PUBLIC 'a\"b' \"c'd\">",
       "<!DOCTYPE html PUBLIC 'a\"b' \"c'd\">", NoQuirks},
      {"no name", "<!DOCTYPE>", "<!DOCTYPE>", Quirks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = rewrite(std::string(c.doctype) + "<p>hi");
    EXPECT_EQ(copy, std::string(c.written) + with_head("<html><head>", "</head><body><p>hi</p></body></html>"));
    // The mode is taken from a fresh parse of the output, so a declaration that looks right but
    // reads differently still fails.
    const HtmlDocument read_back(copy);
    EXPECT_EQ(document_mode(page_doctype(copy, read_back.root())), c.mode);
  }
}

// Tree construction supplies html, head and body even for empty input, so the head text has a
// place to go.
TEST_F(OfflinePage, AddsAHeadWhereTheSourceHasNone) {
  EXPECT_EQ(rewrite("<p>hi"), with_head("<html><head>", "</head><body><p>hi</p></body></html>"));
  EXPECT_EQ(rewrite(""), with_head("<html><head>", "</head><body></body></html>"));
}

TEST_F(OfflinePage, GainsNoMarkupFromValuesOrRawText) {
  // Each numbered alert sits in a different kind of place: an attribute value, svg style text
  // written with entities, a comment, a style inside MathML, a script in capitals and a script
  // inside an svg. The copy must not hold any of them as live markup.
  const std::string output = rewrite(
      "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>"
      "<svg><style>&lt;/style&gt;&lt;script&gt;alert(2)&lt;/script&gt;</style></svg>"
      "<style>a{content:\"</x>\"}</style><!-- <script>alert(3)</script> -->"
      "<math><mtext><table><mglyph><style><img src=x onerror=alert(4)></style></mglyph></table></mtext></math>"
      "<SCRIPT>alert(5)</SCRIPT><svg><script>alert(6)</script></svg><xmp></xmp><img src=y></xmp>");
  EXPECT_EQ(output.find("<script"), std::string::npos) << output;
  EXPECT_EQ(output.find("<img src=x"), std::string::npos) << output;
  EXPECT_EQ(output.find("alert(3)"), std::string::npos) << output;
  // The title has to survive in escaped form; its absence would mean that the value was lost and
  // not merely made inert.
  EXPECT_NE(output.find("title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\""), std::string::npos)
      << output;
  EXPECT_NE(output.find("<style>a{content:\"\\3c /x>\"}</style>"), std::string::npos) << output;
}

TEST_F(OfflinePage, TagNamesComeBackAsTheTokenizerReadThem) {
  // A vertical tab is part of a tag name, not a space before attributes: the
  // element is no head, and the copy gets one head text only.
  constexpr std::string_view kSource("<p>x<head\vb\0c id=\"1\">y", 22);
  // The literal is split because "c" is a hex digit: written together, "\xBDc" would be read as
  // one escape.
  const std::string name =
      "head\vb\xEF\xBF\xBD"
      "c";  // the NUL read as U+FFFD
  // The source view is given its length, 22, since a plain C string would end at the NUL. The odd
  // name must appear alike in the start tag and the end tag.
  EXPECT_EQ(rewrite(kSource),
            with_head("<html><head>", "</head><body><p>x<" + name + " id=\"1\">y</" + name + "></p></body></html>"));
}

// If the element counted as a base, the first link would find the saved /img/x.png and become
// "../../img/x.png". Its own href goes because /img/ was not saved, while the element itself
// stays.
TEST_F(OfflinePage, AnUnknownElementNamedLikeBaseSetsNoBase) {
  // "base\v" is an unknown element, not a base: a browser resolves the links
  // against the page itself, and so does the copy.
  EXPECT_EQ(rewrite("<base\v href=\"/img/\"><a href=\"x.png\">x</a><a href=\"../../new\">n</a>"),
            with_head("<html><head>",
                      "</head><body><base\v><a href=\"https://e.com/a/b/x.png\">x</a>"
                      "<a href=\"../../new.html\">n</a></base\v></body></html>"));
}

// With the first base, x.css means /css/x.css, which is saved; with the second it would mean
// /img/x.css and the link would lose its href. Template content is walked like other children, so
// the image inside it is rewritten too.
TEST_F(OfflinePage, TemplatesAndFirstBaseCount) {
  EXPECT_EQ(
      rewrite("<template><img src=\"/img/x.png\"></template><base href=\"/css/\"><base href=\"/img/\">"
              "<link rel=stylesheet href=\"x.css\">"),
      with_head(
          "<html><head>",
          "<template><img src=\"../../img/x.png\"></template><link rel=\"stylesheet\" href=\"../../css/x.css\"></head><body></body></html>"));
}

// The language is fixed to English because the notice is translated, and the test compares its
// opening words. Only the start is compared, so the rest of the notice may change.
TEST_F(OfflinePage, DeepPagesAreNotParsed) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div>";
  EXPECT_FALSE(html_parse_is_bounded(deep));
  UiLanguageScope english(kUiEnglish);
  const std::string output = rewrite(deep);
  EXPECT_TRUE(output.starts_with(with_head("<html><head>", "</head><body><p>This page is too large"))) << output;
}

// The bound concerns elements that stay open together, not the length of the page. Bounded inputs
// repeat pieces that close themselves or each other, as a new p closes the last one, or hide tags
// in raw text, comments or attribute values.
TEST(HtmlParseBound, CountsOnlyWhatStaysOpen) {
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string html;
    bool bounded;
  };
  // The slash decides nothing in HTML, so "<div/>" stays open, while "<path/>" in an svg closes at
  // once. Inside foreignObject or an svg title the content is HTML again, so "<x/>" piles up
  // there. Forms nest only inside a template, hence the last case.
  const Case cases[] = {
      {repeat("<p>x", 200000), true},
      {repeat("<li>x", 200000), true},
      {repeat("<br><img src=a>", 200000), true},
      {"<table>" + repeat("<tr><td>x", 200000), true},
      {"<svg>" + repeat("<path d='M0'/>", 200000) + "</svg>", true},
      {"<script>" + repeat("<div>", 200000) + "</script>", true},
      {"<!--" + repeat("<div>", 200000) + "-->", true},
      {repeat("<div>x</div>", 200000), true},
      {"<div title='" + repeat("<div>", 200000) + "'>", true},
      {repeat("<div>", 30000), false},
      {repeat("<span>", 30000), false},
      {repeat("<div/>", 30000), false},
      {"<svg>" + repeat("<g>", 30000), false},
      {"<svg></div>" + repeat("<x/>", 30000), false},
      {"<svg><foreignObject>" + repeat("<x/>", 30000), false},
      {"<svg><title>" + repeat("<div>", 30000), false},
      {"<div><table></div>" + repeat("<div><table></div>", 20000), false},
      {repeat("<rt>", 30000), false},
      {"<template>" + repeat("<form>", 30000), false},
  };
  // The message shows 60 characters, enough to tell the cases apart, as some inputs run to more
  // than a million.
  for (const Case& c : cases) EXPECT_EQ(html_parse_is_bounded(c.html), c.bounded) << c.html.substr(0, 60);
}

}  // namespace
}  // namespace moor::web
