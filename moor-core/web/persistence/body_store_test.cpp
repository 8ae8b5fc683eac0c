/*
 * Runs the body store against real files in a temporary workspace folder. The tests plant or
 * damage files by hand at paths the fixture computes from request_store_key, call the store, then
 * check both the returned value and which files are left. Completed bodies are set up through
 * commit, which writes the part file first and calls commit_body second. Trust within a run and
 * the fresh check of a later run are told apart by reopening the same folder.
 */
#include "moor-core/web/persistence/body_store.h"

#include <gtest/gtest.h>

#include "moor-core/crypto/sha256.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Both header values are absent, so the store key is the hash of the URL text alone.
const RequestHeaders kPlain{};

class BodyStoreTest : public ::testing::Test {
 protected:
  // Uses the same arguments as reopen, so the second open computes the same identity and keeps the
  // files of the folder.
  BodyStoreTest()
      : m_workspace(MUST(
            open_crawl_workspace(m_dir / "ws", "https://example.com/", HttpOptions{}, std::nullopt, std::nullopt))) {}

  static Url url(std::string_view text) { return MUST(Url::parse(text)); }
  // Built from m_dir and not from m_workspace, so it still points at the right files after reopen
  // has swapped m_workspace for another folder.
  fs::path path(const Url& u, std::string_view ext, const RequestHeaders& h = kPlain) const {
    return m_dir / "ws" / (request_store_key(u.href(), h) + "." + std::string(ext));
  }
  // Commits `content` for (u, h) as a completed body whose record names `recorded`.
  StoredBody commit(const Url& u, std::string_view content, const RequestHeaders& h = kPlain,
                    std::optional<Url> recorded = {}) {
    // commit_body renames an existing part file, so the bytes must be on disk first.
    write_file(path(u, "part", h), content);
    // Size and digest come from the content, so the record matches its body. `recorded` lets the
    // record name a URL other than the one the store key is built from, as happens after a
    // redirect.
    StoredBody body{
        recorded.value_or(u), 200, "text/html", content.size(), crypto::sha256_hex(content), {}, {}, false, {}};
    MUST(commit_body(m_workspace, u, h, body));
    return body;
  }
  // The same workspace folder as a later run sees it: nothing verified yet.
  CrawlWorkspace reopen() {
    // The assignment closes the old lock handle; without it the open below would fail, because a
    // second handle is refused even within one process. Afterwards a test must use the returned
    // workspace, since m_workspace names another folder.
    m_workspace = CrawlWorkspace(m_dir / "other", platform::FileHandle());
    return MUST(
        open_crawl_workspace(m_dir / "ws", "https://example.com/", HttpOptions{}, std::nullopt, std::nullopt));
  }

  // Declared before m_workspace, whose initialiser needs it for the folder path. Destruction runs
  // the other way, so the lock is closed before the folder object goes.
  TempDir m_dir;
  CrawlWorkspace m_workspace;
};

TEST_F(BodyStoreTest, StoreKeyKeepsAnEmptyHeaderApartFromAnAbsentOne) {
  const RequestHeaders empty_accept{std::string(), std::nullopt};
  EXPECT_EQ(request_store_key("https://a/", kPlain), crypto::sha256_hex("https://a/"));
  EXPECT_EQ(request_store_key("https://a/", empty_accept), crypto::sha256_hex("https://a/\n=\n"));
  EXPECT_EQ(request_store_key("https://a/", RequestHeaders{"x", "ru"}), crypto::sha256_hex("https://a/\n=x\n=ru"));
  // An absent Accept leaves its line empty, so the two line breaks meet and "ru" cannot be
  // mistaken for an Accept value.
  EXPECT_EQ(request_store_key("https://a/", RequestHeaders{std::nullopt, "ru"}),
            crypto::sha256_hex("https://a/\n\n=ru"));
}

TEST_F(BodyStoreTest, PartialIsUsableOnlyInsideItsBounds) {
  const Url u = url("https://example.com/big");
  struct Case {
    const char* name;
    std::uint64_t committed, length;
    std::size_t part_size;
    bool usable;
  };
  // With a length of 10, committed must lie in 1 to 9 and the part must hold at least that many
  // bytes: 6 committed with 5 on disk is refused, 4 committed with 8 on disk is accepted.
  const Case cases[] = {
      {"nothing committed", 0, 10, 5, false},
      {"all committed", 10, 10, 10, false},
      {"part too short", 6, 10, 5, false},
      {"part longer than committed", 4, 10, 8, true},
      {"exact", 5, 10, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path(u, "part"), std::string(c.part_size, 'x'));
    MUST(save_partial(m_workspace, u, kPlain, Partial{u, "\"e\"", c.length, c.committed, "image/png"}));
    EXPECT_EQ(MUST(load_partial(m_workspace, u, kPlain)).has_value(), c.usable);
  }
  fs::remove(path(u, "part"));
  // The resume record left by the last case says 5 of 10 bytes, and the link's target has 8. The
  // sizes would pass, so only the rule against following links can refuse this part.
  fs::create_symlink(m_dir / "elsewhere", path(u, "part"));
  write_file(m_dir / "elsewhere", std::string(8, 'x'));
  EXPECT_FALSE(MUST(load_partial(m_workspace, u, kPlain)).has_value());

  // Unlike an unusable part, a resume record that cannot be decoded is reported as an error and
  // stays on disk.
  write_file(path(u, "resume"), "{not json");
  EXPECT_FALSE(load_partial(m_workspace, u, kPlain));
  EXPECT_TRUE(fs::exists(path(u, "resume")));
}

TEST_F(BodyStoreTest, DamagedBodyIsForgottenWithItsRecordAndRenderedPage) {
  const Url u = url("https://example.com/");
  commit(u, "<html>hello</html>");
  MUST(save_rendered_page(m_workspace, u, kPlain, RenderedPage{"<html/>", {}, true}));
  // Within the run that committed it, the body is trusted even if it changes.
  write_file(path(u, "body"), "<html>hellO</html>");
  EXPECT_TRUE(MUST(load_stored_body(m_workspace, u, kPlain)).has_value());

  CrawlWorkspace later = reopen();
  // The altered body still has 18 bytes, so its size agrees with the record and only the SHA-256
  // computed in the new run gives it away.
  EXPECT_FALSE(MUST(load_stored_body(later, u, kPlain)).has_value());
  EXPECT_FALSE(fs::exists(path(u, "json")));
  EXPECT_FALSE(fs::exists(path(u, "body")));
  EXPECT_FALSE(fs::exists(path(u, "rendered")));
  // With the files gone, a repeated load finds nothing and still succeeds.
  EXPECT_FALSE(MUST(load_stored_body(later, u, kPlain)).has_value());
}

TEST_F(BodyStoreTest, IntactBodyIsFoundByALaterRunAndRecordsWriteAbsentValidatorsAsNull) {
  const Url u = url("https://example.com/");
  const StoredBody body = commit(u, "<html>hello</html>");
  EXPECT_NE(read_file(path(u, "json")).find("\"etag\":null,\"last_modified\":null"), std::string::npos);
  CrawlWorkspace later = reopen();
  std::optional<StoredBody> found = MUST(load_stored_body(later, u, kPlain));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, body);
  // The file must match a fresh encoding byte for byte, so neither committing nor verifying may
  // alter the record.
  EXPECT_EQ(read_file(path(u, "json")), MUST(crawl::encode_stored_body(body)));
}

TEST_F(BodyStoreTest, MoveBodyReplacesTheTargetsPartialDownload) {
  const Url from = url("https://example.com/old");
  const Url to = url("https://example.com/new");
  StoredBody body = commit(from, "content");
  // A leftover part at the target would block the copy, which refuses an existing destination, so
  // move_body has to drop it first.
  write_file(path(to, "part"), "stale");
  write_file(path(to, "resume"), "{}");
  // The caller supplies the record to store, so it must name the new URL before the move.
  body.url = to;
  MUST(move_body(m_workspace, from, kPlain, to, kPlain, body));
  for (const char* ext : {"json", "body"}) EXPECT_FALSE(fs::exists(path(from, ext))) << ext;
  for (const char* ext : {"part", "resume"}) EXPECT_FALSE(fs::exists(path(to, ext))) << ext;
  EXPECT_EQ(read_file(path(to, "body")), "content");
  EXPECT_EQ(MUST(load_stored_body(m_workspace, to, kPlain))->url, to);
}

TEST_F(BodyStoreTest, MovePartialHandsTheDownloadToTheRedirectTarget) {
  const Url from = url("https://example.com/old");
  const Url to = url("https://example.com/new");
  write_file(path(from, "part"), "12345");
  MUST(save_partial(m_workspace, from, kPlain, Partial{from, "\"e\"", 10, 5, "image/png"}));
  // The part holds 5 bytes and 5 of 10 are committed, so load_partial accepts the moved download
  // at its new name.
  const Partial moved{to, "\"e\"", 10, 5, "image/png"};
  MUST(move_partial(m_workspace, from, kPlain, to, kPlain, moved));
  EXPECT_FALSE(fs::exists(path(from, "part")));
  EXPECT_FALSE(fs::exists(path(from, "resume")));
  EXPECT_EQ(MUST(load_partial(m_workspace, to, kPlain)), moved);
}

TEST_F(BodyStoreTest, LocateAcceptsARedirectedBodyOnlyWhenItsRecordNamesTheFinalUrl) {
  const Url first = url("https://example.com/a");
  const Url final_url = url("https://example.com/b");
  const RequestHeaders h{"text/css", std::nullopt};
  // Stored under the key of /a while the record names /b. The lookup by final URL finds nothing,
  // so the fallback to the request URL has to find it.
  const StoredBody stored = commit(first, "body", h, final_url);
  EXPECT_EQ(MUST(locate_completed_body(m_workspace, first, final_url, h, stored.bytes, stored.sha256)),
            path(first, "body", h));
  // The body has 4 bytes; asking for 5 must give nothing although the digest agrees.
  EXPECT_FALSE(MUST(locate_completed_body(m_workspace, first, final_url, h, stored.bytes + 1, stored.sha256)));

  const Url other = url("https://example.com/c");
  const StoredBody own = commit(other, "body", h);
  // Size and digest match here, but the record names /c and not /b, so the body is refused.
  EXPECT_FALSE(MUST(locate_completed_body(m_workspace, other, final_url, h, own.bytes, own.sha256)));
}

TEST_F(BodyStoreTest, StoredBytesCountOnlyValidRecords) {
  commit(url("https://example.com/1"), std::string(100, 'a'));
  commit(url("https://example.com/2"), std::string(23, 'b'));
  const Url damaged = url("https://example.com/3");
  commit(damaged, "cc");
  fs::remove(path(damaged, "body"));
  // Three names the sum must pass over: a stem of 63 characters instead of 64, the checkpoint
  // file, and a 64-character stem with the wrong extension.
  write_file(m_dir / "ws" / (std::string(63, 'a') + ".json"), "{}");
  write_file(m_dir / "ws" / "crawl.json", "{}");
  write_file(m_dir / "ws" / (std::string(64, 'b') + ".body"), "zz");
  CrawlWorkspace later = reopen();
  // 100 + 23 = 123; the third body is missing, so its 2 bytes are not counted and its record is
  // removed by the same call.
  EXPECT_EQ(MUST(stored_body_bytes(later)), 123U);
  EXPECT_FALSE(fs::exists(path(damaged, "json")));
  EXPECT_TRUE(fs::exists(m_dir / "ws" / (std::string(63, 'a') + ".json")));
}

TEST_F(BodyStoreTest, RenderedPagesAreSweptAndUndecodableOnesDropped) {
  const Url u = url("https://example.com/");
  MUST(save_rendered_page(m_workspace, u, kPlain, RenderedPage{"<p>", {}, false}));
  EXPECT_EQ(MUST(load_rendered_page(m_workspace, u, kPlain))->html, "<p>");
  MUST(remove_rendered_pages(m_workspace));
  EXPECT_FALSE(MUST(load_rendered_page(m_workspace, u, kPlain)).has_value());
  // An unfinished JSON array stands in for a damaged page, which is dropped without an error,
  // unlike a damaged resume record.
  write_file(path(u, "rendered"), "[");
  EXPECT_FALSE(MUST(load_rendered_page(m_workspace, u, kPlain)).has_value());
  EXPECT_FALSE(fs::exists(path(u, "rendered")));
}

TEST_F(BodyStoreTest, CopyNeverReplacesItsDestination) {
  write_file(m_dir / "src", "data");
  MUST(copy_stored_body(m_dir / "src", m_dir / "dst"));
  EXPECT_EQ(read_file(m_dir / "dst"), "data");
  // Neither the hard link nor the fallback copy may overwrite, so the second call fails.
  EXPECT_FALSE(copy_stored_body(m_dir / "src", m_dir / "dst"));
}

}  // namespace
}  // namespace moor::web
