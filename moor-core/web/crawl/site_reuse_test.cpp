// The second backup of an unchanged site, against a real nginx on
// 127.0.0.1: every body of the previous archive is asked for conditionally,
// nginx answers 304, the bodies are taken from the archive, and the result
// equals the first capture.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/cancel/block_on.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/require.h"
#include "moor-core/web/crawl/nginx_site_test_support.h"
#include "moor-core/web/crawl/previous_archive.h"
#include "moor-core/web/download/fetch_resource.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::write_file;

// The same id goes into the assembly of the archive and into the PreviousHttpArchive that names
// it, and the second run's report has to give it back as previous_archive.
constexpr const char* kSnapshotId = "5b0e6a1c-2f3d-4e8a-9c7b-1d2e3f4a5b6c";
constexpr const char* kProfileId = "profile-web";

// The status of every request in an access log of the fixture's format
// ("HTTP/1.1 304 /page2.html range=-"), counted per status.
std::map<std::string, int> statuses(const std::string& log) {
  // The status is the second word of a line, so "HTTP/1.1 304 /page2.html range=-" adds one to
  // "304". The path is ignored, which is why a check on one particular path searches the log text
  // instead.
  std::map<std::string, int> count;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string protocol, status;
    words >> protocol >> status;
    ++count[status];
  }
  return count;
}

// The files below `folder` by relative path, with their bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
  // Folders get no entry of their own, so an empty folder goes unnoticed when two trees are
  // compared. A file that exists on one side only, or differs in a single byte, makes the maps
  // unequal.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

class SiteReuseTest : public test::NginxSiteTest {
 protected:
  void SetUp() override {
    require_site("index.html");
    // A skip or fatal failure inside require_site returns from that helper alone, so SetUp has to
    // look for it before it writes to the site folder.
    if (IsSkipped() || HasFatalFailure()) return;
    write_file(peer.site_dir() / "index.html",
               "<html><head><link rel=stylesheet href=style.css></head>"
               "<body><a href=page2.html>2</a><a href=docs>docs</a><img src=logo.png></body></html>");
    // nginx answers "docs" with a redirect to "docs/": the resource's final URL.
    write_file(peer.site_dir() / "docs" / "index.html", "<html><body>docs</body></html>");
    write_file(peer.site_dir() / "page2.html", "<html><body><a href=index.html>home</a></body></html>");
    // bg.png is named in this stylesheet and in none of the pages, so it is captured only when
    // links in CSS are followed.
    write_file(peer.site_dir() / "style.css", "body { background: url(bg.png) }");
    write_file(peer.site_dir() / "logo.png", std::string(3000, 'L'));
    write_file(peer.site_dir() / "bg.png", std::string(2000, 'B'));
    options.respect_robots = false;
    options.parallel_downloads = 4;
  }
};

TEST_F(SiteReuseTest, AnUnchangedSiteIsAskedConditionallyAndReusedFromThePreviousArchive) {
  Result<SiteCapture> first = run(dir.path() / "first");
  ASSERT_TRUE(first) << first.error().chain_text();
  // The six are index.html, style.css, page2.html, docs/, logo.png and bg.png. The link from
  // page2.html back to index.html adds none.
  ASSERT_EQ(first->report.resources.size(), 6U);

  // The first capture as the project's previous HTTP archive.
  moor::testing::TempDir archives("moor-web-archives-");
  snapshot::LocalFolderSource folder(first->folder.path());
  snapshot::SnapshotProgress progress;
  Result<snapshot::StagedArchive> archive =
      snapshot::assemble_snapshot_archive(folder, kProfileId, SourceKind::Http, archives.path(), kSnapshotId, false,
                                          progress, source::archive_check_table());
  ASSERT_TRUE(archive) << archive.error().report();
  // Id and profile repeat what the assembly was given, and the path is that of the archive just
  // staged.
  const PreviousHttpArchive previous{kSnapshotId, kProfileId, archive->file.staging_path(),
                                     source::archive_check_table()};

  // The log keeps growing over the runs, so its length now is the offset at which the second run's
  // lines begin.
  const std::string log_before = peer.access_log();
  // The workspace is a new folder: bodies stored by the first run lie elsewhere, and what is
  // reused has to come from the archive.
  Result<SiteCapture> second = run_http_site_backup(start, options, dir.path() / "second", previous,
                                                    std::make_shared<const HttpCredentials>());
  ASSERT_TRUE(second) << second.error().chain_text();
  // Seven requests are expected for six resources, because "docs" costs one 301 before its target
  // "/docs/" is asked for.
  const std::map<std::string, int> answers = statuses(peer.access_log().substr(log_before.size()));
  // The redirect is asked again; the conditional request goes to its target.
  EXPECT_EQ(answers, (std::map<std::string, int>{{"301", 1}, {"304", 6}})) << peer.access_log();
  // The space after the path matters: it ties the 304 to "/docs/" itself and would not match a
  // longer path such as "/docs/index.html".
  EXPECT_NE(peer.access_log().find("304 /docs/ "), std::string::npos) << peer.access_log();
  EXPECT_EQ(second->report.reused_count, 6U);
  EXPECT_EQ(second->report.previous_archive, std::optional<std::string>(kSnapshotId));
  ASSERT_EQ(second->report.resources.size(), first->report.resources.size());
  // Resources are paired by index, so both reports must list them in the same order even though
  // four downloads run in parallel. The size assertion before the loop keeps the second index in
  // range.
  for (std::size_t i = 0; i < first->report.resources.size(); ++i) {
    const crawl::Resource& before = first->report.resources[i];
    const crawl::Resource& after = second->report.resources[i];
    SCOPED_TRACE(before.url);
    EXPECT_TRUE(after.reused);
    EXPECT_EQ(after.sha256, before.sha256);
    EXPECT_EQ(after.original_path, before.original_path);
    EXPECT_EQ(after.etag, before.etag);
  }
  // The comparison covers these two subfolders and leaves out http-report.json, which lies beside
  // them.
  for (const char* part : {"original", "offline"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(tree(second->folder.path() / part), tree(first->folder.path() / part));
  }

  // Secrets changed since (another version): the previous archive is not
  // trusted, every body is downloaded again.
  auto other_secrets = std::make_shared<HttpCredentials>();
  // These credentials differ from the default ones of the second run in nothing but the version
  // set here, so the version alone accounts for the changed outcome.
  other_secrets->version = MUST(Uuid::parse("0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"));
  const std::string log_third = peer.access_log();
  Result<SiteCapture> third = run_http_site_backup(start, options, dir.path() / "third", previous, other_secrets);
  ASSERT_TRUE(third) << third.error().chain_text();
  // The same seven requests as in the second run, with a 200 in place of each 304.
  EXPECT_EQ(statuses(peer.access_log().substr(log_third.size())),
            (std::map<std::string, int>{{"200", 6}, {"301", 1}}));
  EXPECT_EQ(third->report.reused_count, 0U);
  EXPECT_EQ(tree(third->folder.path() / "original"), tree(first->folder.path() / "original"));
}

TEST_F(SiteReuseTest, ThePreviousReportIsReadUpTo32MiBForTheSameStartUrl) {
  Result<SiteCapture> first = run(dir.path() / "first");
  ASSERT_TRUE(first) << first.error().chain_text();
  const std::string report = read_file(first->folder.path() / "http-report.json");
  // 32 * 1024 * 1024 bytes.
  constexpr std::size_t kLimit = 33554432;
  // The padding lengths below are unsigned differences from kLimit. A report longer than the limit
  // would make them wrap around to a huge count.
  ASSERT_LT(report.size(), kLimit);

  struct Case {
    const char* name;
    std::optional<std::string> report;  // none: no report in the archive
    std::string start_url;
    std::string error;  // empty: accepted
  };
  // Spaces after the JSON text change its size but not its meaning, so the first two cases differ
  // only in which side of the limit they fall on. The last case leaves the report as it was and
  // changes the URL asked for.
  const std::vector<Case> cases = {
      {"exactly 32 MiB", report + std::string(kLimit - report.size(), ' '), start, ""},
      {"one byte more", report + std::string(kLimit + 1 - report.size(), ' '), start, "HTTP report is too large"},
      {"no report", std::nullopt, start, "Missing HTTP report"},
      {"another start URL", report, start + "?other", "HTTP archive has a different start URL"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / ("archive-" + std::to_string(i));
    // Each case alters its own copy, so the first capture stays whole for the cases that follow.
    fs::copy(first->folder.path(), folder, fs::copy_options::recursive);
    if (c.report) {
      write_file(folder / "http-report.json", *c.report);
    } else {
      fs::remove(folder / "http-report.json");
    }
    moor::testing::TempDir archives("moor-web-archives-");
    snapshot::LocalFolderSource source(folder);
    snapshot::SnapshotProgress progress;
    // The prefix is an id without its last digit and the case index fills it in: case 2 ends in
    // "5b62". With more than ten cases the index would take two digits and the id would grow too
    // long.
    const std::string id = "5b0e6a1c-2f3d-4e8a-9c7b-1d2e3f4a5b6" + std::to_string(i);
    Result<snapshot::StagedArchive> archive =
        snapshot::assemble_snapshot_archive(source, kProfileId, SourceKind::Http, archives.path(), id, false,
                                            progress, source::archive_check_table());
    // Assembly has to succeed in each case, even without a report in the folder. The refusal under
    // test thus comes from load_previous_report and not from building the archive.
    ASSERT_TRUE(archive) << archive.error().report();
    Result<std::unique_ptr<ReuseIndex>> loaded = load_previous_report(
        PreviousHttpArchive{id, kProfileId, archive->file.staging_path(), source::archive_check_table()}, c.start_url,
        std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(loaded) << loaded.error().report();
    } else {
      ASSERT_FALSE(loaded);
      // The text is compared whole, so rewording one of these messages means changing the table
      // above too.
      EXPECT_EQ(loaded.error().text(), c.error);
    }
  }
}

// A one-page site on a scripted server (it stands in for a real one only to
// answer 304 where nginx would not), crawled once into the previous archive.
class ScriptedReuseTest : public ::testing::Test {
 protected:
  // Builds one scripted answer as JSON. Body and etag are pasted in unescaped, so neither may hold
  // a double quote or a backslash. The etag gets its quotes here: v1 becomes "\"v1\"" in the JSON,
  // which is the header value "v1" with the quotes included.
  static std::string page(const std::string& body, const std::string& etag) {
    return R"({"status":200,"headers":[["Content-Type","text/html"],["ETag","\")" + etag + R"(\""]],"body":")" +
           body + R"("})";
  }
  // Serves `answers` in turn for "/" and makes the first crawl's archive.
  void crawl_first(const std::string& answers) {
    peer = std::make_unique<moor::testing::ScriptedHttpPeer>(R"({"routes":{"/":[)" + answers + "]}}");
    MOOR_REQUIRE(peer->started(), "the scripted HTTP server did not start");
    options.respect_robots = false;
    start = peer->base() + "/";
    Result<SiteCapture> crawled = run_http_site_backup(start, options, dir / "first", std::nullopt, credentials);
    ASSERT_TRUE(crawled) << crawled.error().chain_text();
    // The capture and the staged archive are moved into members because the tests use them after
    // this helper has returned.
    first.emplace(std::move(*crawled));
    snapshot::LocalFolderSource folder(first->folder.path());
    snapshot::SnapshotProgress progress;
    Result<snapshot::StagedArchive> staged =
        snapshot::assemble_snapshot_archive(folder, kProfileId, SourceKind::Http, dir.path(), kSnapshotId, false,
                                            progress, source::archive_check_table());
    ASSERT_TRUE(staged) << staged.error().report();
    archive.emplace(std::move(*staged));
  }
  // Dereferences the archive, so it may be called only after crawl_first has succeeded.
  [[nodiscard]] PreviousHttpArchive previous() const {
    return PreviousHttpArchive{kSnapshotId, kProfileId, archive->file.staging_path(), source::archive_check_table()};
  }
  // One line for each request, oldest first: index 0 is the first crawl's request, and those of
  // the test follow.
  [[nodiscard]] std::vector<std::string> requests() const {
    std::vector<std::string> lines;
    std::istringstream log(peer->requests());
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  UiLanguageScope english{kUiEnglish};
  // Declared before the archive, hence destroyed after it: the archive is staged inside this
  // folder.
  moor::testing::TempDir dir{"moor-web-reuse-"};
  std::unique_ptr<moor::testing::ScriptedHttpPeer> peer;
  HttpOptions options;
  // Both crawls share this one object. Credentials of another version would keep the previous
  // archive from being used, and no conditional request would be sent.
  const std::shared_ptr<const HttpCredentials> credentials = std::make_shared<const HttpCredentials>();
  std::string start;
  std::optional<SiteCapture> first;
  std::optional<snapshot::StagedArchive> archive;
};

// A 304 with "Vary: *": the previous body may not stand for this request,
// which is sent again without conditions.
TEST_F(ScriptedReuseTest, ANotModifiedThatVariesOnEverythingIsAskedAgainPlainly) {
  const std::string home = page("<html><body>home</body></html>", "v1");
  // Three answers in turn: the page for the first crawl, the 304 for the conditional request, and
  // the page again for the plain one.
  crawl_first(home + R"(,{"status":304,"headers":[["Vary","*"]]},)" + home);
  // Without this check a failed first crawl would lead previous() to dereference an empty
  // optional.
  if (IsSkipped() || HasFatalFailure()) return;
  Result<SiteCapture> second = run_http_site_backup(start, options, dir / "second", previous(), credentials);
  ASSERT_TRUE(second) << second.error().chain_text();
  ASSERT_EQ(second->report.resources.size(), 1U);
  // The body was downloaded again and so does not count as reused, yet its hash equals the first
  // one because the third answer repeats the same page.
  EXPECT_FALSE(second->report.resources[0].reused);
  EXPECT_EQ(second->report.resources[0].sha256, first->report.resources[0].sha256);
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 3U) << peer->requests();
  EXPECT_EQ(sent[0].find("If-None-Match"), std::string::npos);
  EXPECT_NE(sent[1].find("If-None-Match"), std::string::npos) << sent[1];
  EXPECT_EQ(sent[2].find("If-None-Match"), std::string::npos) << sent[2];
}

// The archive's copy of the body is damaged after the crawl opened it, so
// the 304 cannot be served from it: the old body's charge goes back and the
// request is sent again without conditions.
TEST_F(ScriptedReuseTest, ANotModifiedWhoseCopyFailsGivesItsChargeBackAndAsksAgainPlainly) {
  // The old body is 3026 bytes long (12 + 3000 + 14) and the new one 29, so a charge left behind
  // for the old body would show clearly in the budget.
  const std::string old_body = "<html><body>" + std::string(3000, 'o') + "</body></html>";
  const std::string new_body = "<html><body>new</body></html>";
  crawl_first(page(old_body, "v1") + R"(,{"status":304},)" + page(new_body, "v2"));
  if (IsSkipped() || HasFatalFailure()) return;
  // The index is loaded while the archive is still whole. Damage done earlier could already be
  // noticed here, and the 304 would never be reached.
  std::unique_ptr<ReuseIndex> index = MUST(load_previous_report(previous(), start, std::nullopt));
  std::string bytes = read_file(previous().path);
  std::size_t damaged = 0;
  // Overwrites one byte in each copy of the body found in the archive file. Offset 20 lies within
  // the run of 'o', which starts at 12, and the file keeps its length, so nothing in it moves.
  for (std::size_t at = bytes.find(old_body); at != std::string::npos; at = bytes.find(old_body, at + 1)) {
    bytes[at + 20] = 'x';
    ++damaged;
  }
  // The search works on raw bytes and so depends on the body being stored as it is. No hit would
  // mean that the archive was left undamaged.
  ASSERT_GT(damaged, 0U);
  write_file(previous().path, bytes);

  CrawlWorkspace workspace = MUST(open_crawl_workspace(dir / "second", start, options, std::nullopt, std::nullopt));
  // Ownership of the index passes to the workspace, which is how fetch_resource gets at the
  // previous archive.
  workspace.set_previous(std::move(index));
  std::unique_ptr<CrawlClient> client = MUST(build_crawl_client(options, false, nullptr));
  const Url url = MUST(Url::parse(start));
  const CrawlScope scope = MUST(build_crawl_scope(url, std::make_shared<const HttpOptions>(options)));
  // fetch_resource is called directly instead of through a whole crawl so that the budget can be
  // read afterwards. The request holds a plain pointer to it, and block_on returns only when the
  // fetch is over, so the budget outlives its use.
  DownloadBudget budget{10000};
  FetchRequest request{url, {}, crawl::ResourceRole::Start, 1 << 20, &budget, true};
  FetchedResource got = MUST(block_on(client->runtime(), fetch_resource(*client, scope, &workspace, request)));
  EXPECT_EQ(got.status, 200);
  ASSERT_TRUE(got.stored);
  EXPECT_FALSE(got.stored->reused);
  EXPECT_EQ(got.stored->sha256, crypto::sha256_hex(new_body));
  // Only the body kept stays charged.
  EXPECT_EQ(budget.remaining, 10000 - new_body.size());
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 3U) << peer->requests();
  // The request log writes a header as a JSON pair, so the quotes that belong to the etag appear
  // escaped.
  EXPECT_NE(sent[1].find(R"(["If-None-Match", "\"v1\""])"), std::string::npos) << sent[1];
  EXPECT_EQ(sent[2].find("If-None-Match"), std::string::npos) << sent[2];
}

}  // namespace
}  // namespace moor::web
