/*
 * Compares literal inputs with literal results through the public functions alone. Two tables are
 * walked by loops: one pairs raw bytes and a Content-Type with the expected UTF-8 text, the other
 * pairs markup with a yes or no. The rows share no state, and because EXPECT_EQ does not stop a
 * test, the rows after a failing one still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/links/page_scripts.h"

namespace moor::web {
namespace {

// The meta tag stays in the expected text, since decoding converts bytes and leaves markup in
// place. The byte 0xD1 shows which encoding was chosen: it is a whole letter in KOI8-R but a lone
// lead byte in UTF-8, hence U+FFFD. In the malformed row, three bytes of a cut-off four-byte
// sequence give a single U+FFFD and the "z" after them survives.
TEST(BodyDecoding, CharsetChoice) {
  struct Case {
    const char* name;
    // Carries its own length, because the lone surrogate row begins with a zero byte: read as a C
    // string, that body would be empty.
    std::string body;
    const char* type;
    std::string text;
  };
  const std::string ya = "\xD1\x8F";  // я
  const Case cases[] = {
      {"quoted windows-1251 parameter", "\xFF", "text/html; foo=bar; Charset = \"windows-1251\"", ya},
      {"parameter wins over meta", "<meta charset=koi8-r>\xFF", "text/html;charset=cp1251",
       "<meta charset=koi8-r>" + ya},
      {"meta charset koi8-r", "<meta charset=koi8-r>\xD1", "text/html", "<meta charset=koi8-r>" + ya},
      {"http-equiv is not read",
       R"(<meta http-equiv="Content-Type" content="text/html; charset=koi8-r">)"
       "\xD1",
       "text/html",
       R"(<meta http-equiv="Content-Type" content="text/html; charset=koi8-r">)"
       "\xEF\xBF\xBD"},
      {"meta ignored for CSS", "<meta charset=koi8-r>\xD1", "text/css", "<meta charset=koi8-r>\xEF\xBF\xBD"},
      {"unknown label gives utf-8", "\xD1\x8F", "text/css; charset=klingon", ya},
      {"BOM beats the label", std::string("\xFF\xFE\x4F\x04", 4), "text/html; charset=utf-8", ya},
      {"UTF-16BE BOM", std::string("\xFE\xFF\x04\x4F", 4), "text/plain", ya},
      {"UTF-8 BOM dropped", "\xEF\xBB\xBFok", "text/plain; charset=windows-1252", "ok"},
      {"latin1 is windows-1252", "\x80", "text/plain; charset=latin1", "\xE2\x82\xAC"},
      {"truncated sequence becomes U+FFFD", "a\x81", "text/plain; charset=shift_jis", "a\xEF\xBF\xBD"},
      {"malformed utf-8", "a\xF0\x9F\x98z", "text/plain", "a\xEF\xBF\xBDz"},
      {"lone surrogate in utf-16le", std::string("\x00\xD8\x41\x00", 4), "text/plain; charset=utf-16le",
       "\xEF\xBF\xBD"
       "A"},
      {"replacement encoding", "anything", "text/plain; charset=iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_body(c.body, c.type), c.text);
  }
  EXPECT_EQ(encoding_for_label(" \tKOI8-R\n"), "KOI8-R");
  EXPECT_EQ(encoding_for_label("sjis"), "Shift_JIS");
  EXPECT_EQ(encoding_for_label(""), "");
}

// A missing, empty or blank type counts as JavaScript, and parameters after ";" are ignored. An
// attribute counts by its "on" prefix alone: "onwhatever" has no value and names no event, yet
// gives true.
TEST(PageScripts, Table) {
  struct Case {
    const char* html;
    bool scripts;
  };
  const Case cases[] = {
      {"<p>script here</p><!-- <script>x</script> -->", false},
      {"<script>x()</script>", true},
      {"<script type=''></script>", true},
      {"<script type='   '></script>", true},
      {"<script type='text/javascript; charset=utf-8'></script>", true},
      {"<script type='application/x-javascript'></script>", true},
      {"<script type='TEXT/ECMASCRIPT'></script>", true},
      {"<script type='  MoDuLe '></script>", true},
      {"<script type='application/ld+json'></script><script type='text/template'></script>"
       "<script type='importmap'></script>",
       false},
      {"<script type='importmap'></script><div onclick='x()'></div>", true},
      {"<div ONLOAD=x></div>", true},
      {"<div onwhatever></div>", true},
      {"<div o=1 n=2></div>", false},
      // A vertical tab is part of the tag name: no script element.
      {"<script\v src='s.js'></script\v><SCRIPT\v>x()</SCRIPT\v>", false},
      {"<script\f src='s.js'></script>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(page_has_scripts(c.html), c.scripts);
  }
}

// A walk or clean-up that recursed would need a stack frame for each of the 30000 levels. The
// script sits innermost, so the answer is true only if the walk gets all the way down.
TEST(HtmlDocument, DeepNestingNeitherOverflowsNorLeaks) {
  std::string html;
  for (int i = 0; i < 30000; ++i) html += "<div>";
  html += "<script>x</script>";
  EXPECT_TRUE(page_has_scripts(html));
}

}  // namespace
}  // namespace moor::web
