/*
 * Runs the crawl's fetch against a real nginx over TLS to prove that a broken-off download
 * continues where it stopped. The test fetches a page and a large file, then turns the stored file
 * back into a partial download on disk and fetches it again. The order matters, as the partial
 * record needs the ETag from the first full fetch. The server's access log, read at the end, shows
 * what went over the wire.
 */
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/persistence/body_store.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using crawl::ResourceRole;

// A real server over TLS with HTTP/2: the body lands in the store with the
// server's strong ETag, and a partial download left by an earlier attempt is
// continued with a range request that nginx answers with 206.
TEST(NginxFetch, Http2OverTlsStoresAndResumesBodies) {
  UiLanguageScope english(kUiEnglish);
  testing::NginxPeer nginx;
  ASSERT_TRUE(nginx.started());
  std::string content(5 << 20, '\0');
  // The pattern repeats every 251 bytes, a prime, so a tail joined at an offset wrong by a power
  // of two changes the hash.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7) % 251);
  testing::write_file(nginx.site_dir() / "photo.png", content);
  testing::write_file(nginx.site_dir() / "index.html", "<html>home</html>");

  HttpOptions options;
  options.respect_robots = false;
  auto shared = std::make_shared<HttpOptions>(options);
  const std::string base = "https://localhost:" + std::to_string(nginx.https_port());
  std::unique_ptr<CrawlClient> client =
      MUST(build_crawl_client(options, false, nullptr, HttpClientSettings{.ca_file = nginx.ca_file()}));
  const CrawlScope scope = MUST(build_crawl_scope(MUST(Url::parse(base + "/")), shared));
  testing::TempDir dir;
  const CrawlWorkspace workspace =
      MUST(open_crawl_workspace(dir / "ws", base + "/", options, std::nullopt, std::nullopt));
  auto fetch = [&](std::string_view path, ResourceRole role) {
    FetchRequest request{MUST(Url::parse(base + std::string(path))), {}, role, 64ULL << 20, nullptr, true};
    return block_on(client->runtime(), fetch_with_retry(*client, scope, &workspace, std::move(request)));
  };

  FetchedResource page = MUST(fetch("/index.html", ResourceRole::Start));
  ASSERT_TRUE(page.stored);
  EXPECT_EQ(page.content_type, "text/html");
  ASSERT_TRUE(page.stored->etag);
  EXPECT_TRUE(page.stored->etag->starts_with("\"")) << *page.stored->etag;
  EXPECT_TRUE(page.stored->last_modified.has_value());

  // What an interrupted earlier attempt left: the first 3 MiB and its resume record.
  const Url photo = MUST(Url::parse(base + "/photo.png"));
  FetchedResource whole = MUST(fetch("/photo.png", ResourceRole::Asset));
  ASSERT_TRUE(whole.stored && whole.stored->etag);
  EXPECT_EQ(whole.stored->sha256, crypto::sha256_hex(content));
  const crawl::StoredBody first = *whole.stored;
  // Undoes the completed entry: its json record goes, and its body becomes the part file, cut to 3
  // MiB of the 5 MiB.
  fs::remove(store_file_path(workspace, photo, {}, "json"));
  fs::rename(store_file_path(workspace, photo, {}, "body"), store_file_path(workspace, photo, {}, "part"));
  fs::resize_file(store_file_path(workspace, photo, {}, "part"), 3 << 20);
  MUST(save_partial(workspace, photo, {}, crawl::Partial{photo, *first.etag, content.size(), 3 << 20, "image/png"}));

  FetchedResource resumed = MUST(fetch("/photo.png", ResourceRole::Asset));
  ASSERT_TRUE(resumed.stored);
  // The wire answer was 206, yet the caller sees 200: a resumed body is reported like a whole one.
  EXPECT_EQ(resumed.status, 200);
  EXPECT_EQ(resumed.stored->sha256, crypto::sha256_hex(content));
  const std::string log = nginx.access_log();
  // 3145728 is 3 << 20, the size of the part file. The hash would match after a full second
  // download too, so this line is what proves the resume.
  EXPECT_NE(log.find("HTTP/2.0 206 /photo.png range=bytes=3145728-"), std::string::npos) << log;
  EXPECT_NE(log.find("HTTP/2.0 200 /index.html"), std::string::npos) << log;
}

}  // namespace
}  // namespace moor::web
