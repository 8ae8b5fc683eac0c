/*
 * Builds small captures in a temporary folder, runs the offline writer on them and reads back the
 * files it made. The fixture stores each body under "original" and records the matching resource,
 * so a test only lists its resources, calls run and inspects "offline". The writer refuses to
 * replace files, so a test that runs twice empties the folder and often the resource list in
 * between. The cases cover the entry page, the generated index, refused paths, rendered pages and
 * cancellation.
 */
#include "moor-core/web/offline/offline_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/offline/offline_index_page.h"
#include "moor-core/web/offline/offline_page_rewriter.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::write_file;

// A capture folder with "original" bodies and an empty "offline".
class OfflineCopy : public ::testing::Test {
 protected:
  OfflineCopy() { fs::create_directories(dir.path() / "offline"); }

  void add(std::string url, std::string offline_path, std::string content_type, std::string body) {
    crawl::Resource r;
    // The URL is copied here before the next line moves it away; the other order would leave this
    // field without its value.
    r.url = url;
    r.final_url = std::move(url);
    // The body is named after the number of resources so far, so the first is "original/0".
    // Clearing the list starts the names again from there.
    r.original_path = "original/" + std::to_string(resources.size());
    r.offline_path = std::move(offline_path);
    r.content_type = std::move(content_type);
    write_file(dir.path() / r.original_path, body);
    resources.push_back(std::move(r));
  }

  // The input only views the resource list, which the fixture keeps alive during the call. The
  // reader is empty unless a test sets one, which is enough while no resource is marked as
  // rendered.
  Result<void> run(bool index_page = false) {
    return write_offline_copy(OfflineCopyInput{dir.path(), index_page, resources, reader, {}});
  }
  std::string offline(std::string_view path) { return read_file(dir.path() / path); }

  moor::testing::TempDir dir;
  std::vector<crawl::Resource> resources;
  RenderedPageReader reader;
};

TEST_F(OfflineCopy, StartPageIsAlsoTheEntryPage) {
  add("https://e.com/docs/start.html", "offline/docs/start.html", "text/html; charset=windows-1251",
      "<a href=\"/img/x.png\">\xEF</a>");
  // The length is given because the body ends in a zero byte, which a plain literal would lose.
  // This shows that placed files are handled as bytes, not as text.
  add("https://e.com/img/x.png", "offline/img/x.png", "image/png", std::string("\x89PNG\0", 5));
  add("https://e.com/css/a.css", "offline/css/a.css", "text/css", "b{background:url(/img/x.png)}");
  ASSERT_TRUE(run());
  // The letter arrives as one windows-1251 byte and is expected as UTF-8, so the page is decoded
  // before it is rewritten. The link climbs one folder because the page lies in "docs".
  EXPECT_EQ(offline("offline/docs/start.html"), std::string("<html><head>") + std::string(kOfflineHeadText) +
                                                    "</head><body><a href=\"../img/x.png\">п</a></body></html>");
  // The second copy lies at the top of the folder, so the same link has no "../" here.
  EXPECT_NE(offline("offline/index.html").find("<a href=\"img/x.png\">п</a>"), std::string::npos);
  EXPECT_EQ(offline("offline/img/x.png"), std::string("\x89PNG\0", 5));
  EXPECT_EQ(offline("offline/css/a.css"), "b{background:url(\"../img/x.png\")}");
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "offline/img/x.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2U);  // placed as a hard link
}

TEST_F(OfflineCopy, EntryPageRules) {
  {
    add("https://e.com/", "offline/index.html", "text/html", "<p>home");
    ASSERT_TRUE(run());
    // The start page already has the entry path, so no second copy is made and the folder holds
    // one file.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path() / "offline"), {}), 1);
  }
  fs::remove_all(dir.path() / "offline");
  fs::create_directories(dir.path() / "offline");
  resources.clear();
  add("https://e.com/file.pdf", "offline/file.pdf", "application/pdf", "%PDF");
  add("https://e.com/p.html", "offline/p.html", "text/html", "<p>");
  // Only the first resource can become the entry page. It is a PDF here, so no index.html appears
  // although an HTML page follows.
  ASSERT_TRUE(run());
  EXPECT_FALSE(fs::exists(dir.path() / "offline/index.html"));
}

TEST_F(OfflineCopy, SeveralEntryPointsGetTheIndexPage) {
  add("https://e.com/file.pdf?a=1&b=2", "offline/file--abc.pdf", "application/pdf", "%PDF");
  add("https://e.com/<x>", "offline/a&b.html", "text/html", "<p>");
  // This PDF is missing from the expected list while the first one is in it: a file that is not a
  // page is listed here only as the start resource.
  add("https://e.com/later.pdf", "offline/later.pdf", "application/pdf", "%PDF");
  UiLanguageScope english(kUiEnglish);
  ASSERT_TRUE(run(true));
  EXPECT_EQ(offline("offline/index.html"),
            "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"default-src 'none'; base-uri 'none'\"><title>Offline pages</title><h1>Offline pages</h1><ul>"
            "<li><a href=\"file--abc.pdf\">https://e.com/file.pdf?a=1&amp;b=2</a></li>"
            "<li><a href=\"a&amp;b.html\">https://e.com/&lt;x&gt;</a></li></ul>");
  // The inner scope overrides the English one while both are alive, so the same function now gives
  // Russian titles.
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(offline_index_page({}),
            "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"default-src 'none'; base-uri 'none'\"><title>Страницы офлайн-копии</title>"
            "<h1>Страницы офлайн-копии</h1><ul></ul>");
  // The index page never replaces a file.
  fs::remove_all(dir.path() / "offline");
  fs::create_directories(dir.path() / "offline");
  write_file(dir.path() / "offline/index.html", "kept");
  // With no resources left, the index page is the only file to write, so the error can come from
  // nothing else.
  resources.clear();
  EXPECT_EQ(run(true).error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(offline("offline/index.html"), "kept");
}

TEST_F(OfflineCopy, RefusesPathsOutsideTheCopyAndLinks) {
  fs::create_directories(dir.path() / "outside");
  // Makes a path that looks harmless as text but leads out of the folder through a link, so
  // checking the text alone would not catch it.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "offline/link");
  for (const char* path : {"offline/../escape.html", "/tmp/escape.html", "offline//x.html", "offline/link/x.html",
                           "offline/./x", "original/x"}) {
    // Each path must be tried alone; a bad one left in the list would fail the later runs for the
    // wrong reason.
    resources.clear();
    add("https://e.com/x.png", path, "image/png", "x");
    EXPECT_FALSE(run()) << path;
  }
  resources.clear();
  add("https://e.com/x.png", "offline/x.png", "image/png", "x");
  // The offline path is valid this time, so the refusal must come from the original path.
  resources.back().original_path = "original/../../etc/passwd";
  EXPECT_FALSE(run());
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.html"));
}

TEST_F(OfflineCopy, RenderedPagesComeFromTheReader) {
  add("https://e.com/", "offline/index.html", "text/html", "<p>raw");
  add("https://e.com/i", "offline/i.png", "image/png", "i");
  resources.front().rendered = true;
  const Url image = Url::parse("https://e.com/i").value();
  reader = [&](const Url& url, const crawl::RequestHeaders&) -> Result<std::optional<crawl::RenderedPage>> {
    EXPECT_EQ(url.href(), "https://e.com/");
    // The markup has a root link, and the request list names the image it loaded. The stored body
    // "<p>raw" differs from it, so the output shows which source was used.
    return crawl::RenderedPage{"<img src=/i>", {{image, {}, crawl::RequestDestination::Image}}, true};
  };
  ASSERT_TRUE(run());
  EXPECT_NE(offline("offline/index.html").find("<img src=\"i.png\">"), std::string::npos);

  fs::remove_all(dir.path() / "offline");
  fs::create_directories(dir.path() / "offline");
  reader = [](const Url&, const crawl::RequestHeaders&) -> Result<std::optional<crawl::RenderedPage>> {
    // An empty result means that no page is stored, which is different from a failed read. The
    // writer must turn it into its own error.
    return std::nullopt;
  };
  UiLanguageScope english(kUiEnglish);
  Result<void> missing = run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Could not capture the rendered page");
}

TEST_F(OfflineCopy, StopsWhenCancelled) {
  add("https://e.com/", "offline/index.html", "text/html", "<p>");
  CancelTokenPtr token = CancelToken::create();
  // Cancelled before the run starts, so the check ahead of the first resource stops it and the
  // folder stays empty. At least one resource is needed, as that check is made once per resource.
  token->request_cancel();
  CancelScope scope(token);
  Result<void> result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(fs::is_empty(dir.path() / "offline"));
}

}  // namespace
}  // namespace moor::web
