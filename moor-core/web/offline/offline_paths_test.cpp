/*
 * Pins the names that sanitizing, key folding and placement give, as literal strings. The place
 * helper feeds URL texts to offline_path_for_url with a state the test owns. The tables use a new
 * state per row, while the collision and entry page tests run several calls on one state, so there
 * the order of calls is part of what is checked. The hash digits are written out, so a change to
 * what is hashed fails here.
 */
#include "moor-core/web/offline/offline_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace moor::web {
namespace {

Url url(std::string_view text) { return Url::parse(text).value(); }

// An empty final_url stands for a request that was not redirected: the requested URL then serves
// as both.
std::string place(OfflinePathState& state, std::string_view requested, std::string_view extension,
                  std::string_view final_url = {}, bool start_page = false) {
  return offline_path_for_url(state, url(requested), url(final_url.empty() ? requested : final_url), extension,
                              start_page);
}

TEST(OfflinePaths, FollowTheUrlsFoldersAndNames) {
  struct Case {
    std::string_view url;
    std::string_view extension;
    std::string_view path;
  };
  // An extension equal to the expected one apart from case is replaced by it (Guide.PDF gives
  // Guide.pdf); another stays in the stem (list.php gives list.php.html). An encoded slash does
  // not split a segment: ..%2F..%2Fetc decodes to ../../etc, becomes .._.._etc, and loses its
  // leading dots to give _.._etc.
  const Case cases[] = {
      {"https://e.com/", "html", "offline/index.html"},
      {"https://e.com/docs/", "html", "offline/docs/index.html"},
      {"https://e.com/docs/Guide.PDF", "pdf", "offline/docs/Guide.pdf"},
      {"https://e.com/list.php", "html", "offline/list.php.html"},
      {"https://e.com/GUIDE.HTML", "html", "offline/GUIDE.html"},
      {"https://e.com/a//b.png", "png", "offline/a/_/b.png"},
      {"https://e.com/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82/%EF%AC%81le.css", "css", "offline/привет/file.css"},
      {"https://e.com/con/aux.tar.gz", "gz", "offline/_con/_aux.tar.gz"},
      {"https://e.com/..%2F..%2Fetc/passwd", "bin", "offline/_.._etc/passwd.bin"},
  };
  for (const Case& c : cases) {
    OfflinePathState state;
    EXPECT_EQ(place(state, c.url, c.extension), c.path) << c.url;
  }
}

TEST(OfflinePaths, SanitizesSegments) {
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += "é";
  std::string cut;
  for (int i = 0; i < 32; ++i) cut += "é";
  // 62 bytes leave room for two. The euro sign and the star take three, so they end the name even
  // though the "_" that would replace them is one byte; "ab" just fits.
  const std::string a62(62, 'a');
  struct Case {
    std::string raw;
    std::string name;
  };
  const Case cases[] = {
      {"con", "_con"},
      {"LPT1.txt", "_LPT1.txt"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"%2Fdata%00", "_data_"},
      {". . .", "_"},
      {"%2E%2E", "_"},
      {"", "_"},
      {"%FF%FEx", "__x"},
      {"%EF%BC%A1%EF%BC%A2", "AB"},  // fullwidth letters, NFKC
      {letters, cut},
      {a62 + "€x", a62},
      {a62 + "★", a62},
      {a62 + "ab", a62 + "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_path_segment(c.raw), c.name) << c.raw;
}

TEST(OfflinePaths, KeysFoldCaseAndCompatibilityForms) {
  // Full upper case turns ß into SS, which a one-to-one case mapping would miss.
  EXPECT_EQ(offline_path_key("offline/Straße.html"), offline_path_key("offline/STRASSE.html"));
  EXPECT_EQ(offline_path_key("offline/ﬁle"), offline_path_key("offline/FILE"));
  EXPECT_EQ(offline_path_key("offline/Ａ"), offline_path_key("offline/a"));
  EXPECT_NE(offline_path_key("offline/a"), offline_path_key("offline/b"));
}

TEST(OfflinePaths, CollisionsGetHashedNames) {
  OfflinePathState state;
  EXPECT_EQ(place(state, "https://e.com/a/x.html", "html"), "offline/a/x.html");
  // offline/A has the key of offline/a: the folder is hashed over its raw segment.
  EXPECT_EQ(place(state, "https://e.com/A/y.html", "html"), "offline/A--559aead08264/y.html");
  // The folder map finds the name chosen for A again, so this file joins the first instead of
  // opening another folder.
  EXPECT_EQ(place(state, "https://e.com/A/z.html", "html"), "offline/A--559aead08264/z.html");
  EXPECT_EQ(place(state, "https://e.com/a/z.html", "html"), "offline/a/z.html");

  EXPECT_EQ(place(state, "https://e.com/page.html", "html"), "offline/page.html");
  // The stem comes from the final URL and the digits from the requested one, so repeating the
  // request keeps the digits and goes on to -2 and -3.
  EXPECT_EQ(place(state, "https://e.com/old", "html", "https://e.com/page.html"), "offline/page--97a4bdb49cdb.html");
  EXPECT_EQ(place(state, "https://e.com/old", "html", "https://e.com/page.html"),
            "offline/page--97a4bdb49cdb-2.html");
  EXPECT_EQ(place(state, "https://e.com/old", "html", "https://e.com/page.html"),
            "offline/page--97a4bdb49cdb-3.html");

  EXPECT_EQ(place(state, "https://e.com/search?q=a", "html"), "offline/search--5dbfd27245e1.html");
  EXPECT_EQ(place(state, "https://e.com/search?q=b", "html"), "offline/search--be10d5a48878.html");
  EXPECT_EQ(place(state, "https://e.com/search", "html"), "offline/search.html");
}

TEST(OfflinePaths, DeepUrlsArePlacedFlat) {
  OfflinePathState state;
  std::string deep = "https://e.com";
  for (int i = 0; i < 61; ++i) deep += "/d";
  deep += "/leaf.png";
  const std::string flat = place(state, deep, "png");
  // 14 bytes of "offline/leaf--", 12 hex digits and 4 bytes of ".png" make 30.
  EXPECT_TRUE(flat.starts_with("offline/leaf--") && flat.ends_with(".png") && flat.size() == 30) << flat;

  std::string long_folders = "https://e.com";
  // A folder adds 41 bytes to the 7 of "offline": three give 130, the fourth 171, past the limit
  // of 144.
  for (int i = 0; i < 4; ++i) long_folders += "/" + std::string(40, char('a' + i));
  const std::string placed = place(state, long_folders + "/x.css", "css");
  EXPECT_TRUE(placed.starts_with("offline/x--")) << placed;
  // The folders chosen before the cut stay reserved.
  EXPECT_EQ(place(state, "https://e.com/" + std::string(40, 'a') + "/y.css", "css"),
            "offline/" + std::string(40, 'a') + "/y.css");
  EXPECT_EQ(state.used.count(offline_path_key("offline/" + std::string(40, 'a') + "/" + std::string(40, 'b') + "/" +
                                              std::string(40, 'c'))),
            1U);
}

TEST(OfflinePaths, EntryPageIsTheStartPageOrReserved) {
  {
    OfflinePathState state;
    EXPECT_EQ(place(state, "https://e.com/index.html", "html", {}, true), "offline/index.html");
  }
  {
    OfflinePathState state;
    // The query gives the start page a hashed name, so offline/index.html is reserved and the root
    // page asked for next is hashed too.
    EXPECT_EQ(place(state, "https://e.com/index.html?x=1", "html", {}, true), "offline/index--f707527a3b85.html");
    EXPECT_EQ(place(state, "https://e.com/", "html"), "offline/index--8df404f9e60c.html");
  }
  {
    OfflinePathState state;
    EXPECT_EQ(place(state, "https://e.com/home/", "html", {}, true), "offline/home/index.html");
    EXPECT_EQ(place(state, "https://e.com/", "html"), "offline/index--8df404f9e60c.html");
  }
  {
    OfflinePathState state;
    reserve_offline_index_path(state);
    EXPECT_EQ(place(state, "https://e.com/", "html"), "offline/index--8df404f9e60c.html");
  }
}

TEST(OfflinePaths, ReplayRebuildsTheSameState) {
  const char* urls[] = {"https://e.com/a/x.html", "https://e.com/A/x.html", "https://e.com/a/x.html?1"};
  OfflinePathState first;
  std::vector<std::string> paths;
  for (const char* u : urls) paths.push_back(place(first, u, "html"));
  OfflinePathState replayed;
  for (const char* u : urls) (void)place(replayed, u, "html");
  // Equal paths alone would not show a key or folder missing from the rebuilt state, so both
  // containers are compared before one more placement.
  EXPECT_EQ(replayed.used, first.used);
  EXPECT_EQ(replayed.folders, first.folders);
  EXPECT_EQ(place(replayed, "https://e.com/b.html", "html"), place(first, "https://e.com/b.html", "html"));
}

}  // namespace
}  // namespace moor::web
