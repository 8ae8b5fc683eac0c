/*
 * Checks which settings make up a workspace's identity, what opening a folder keeps or deletes,
 * and how the lock, the atomic file writer and the checkpoint file behave. Most folder tests plant
 * files first, open the workspace through open_in, and then compare the full list of names left
 * behind, which also exposes stray files. Workspaces sit in inner scopes or an optional where a
 * test must release the lock before it opens the folder again.
 */
#include "moor-core/web/persistence/crawl_workspace.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/persistence/checkpoint_file.h"
#include "moor-core/web/persistence/workspace_files.h"

namespace moor::web {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kStart = "https://example.com/";

// The defaults stand for no previous snapshot and no secrets version, which the identity text
// writes as null.
std::string identity_of(const HttpOptions& options, std::optional<std::string> previous = {},
                        std::optional<Uuid> version = {}) {
  return MUST(workspace_identity_text(kStart, options, previous, version));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to make the comparisons
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

Result<CrawlWorkspace> open_in(const fs::path& folder, const HttpOptions& options = {}) {
  return open_crawl_workspace(folder, kStart, options, std::nullopt, std::nullopt);
}

TEST(WorkspaceIdentity, BindsEverySettingButTheParallelism) {
  HttpOptions base;
  base.include_paths = {"/a", "/b"};
  HttpOptions parallel = base;
  parallel.parallel_downloads = 16;
  // The same two paths in another order give another identity: lists are compared as written, not
  // as sets.
  HttpOptions reordered = base;
  reordered.include_paths = {"/b", "/a"};
  EXPECT_EQ(identity_of(base), identity_of(parallel));
  EXPECT_NE(identity_of(base), identity_of(reordered));
  EXPECT_EQ(identity_of(base).find("parallel_downloads"), std::string::npos);

  const std::string first = identity_of(HttpOptions{});
  // Pins the exact start of the text, including format number 2. A change in key order or in a
  // default would change the digest and so empty existing workspaces.
  EXPECT_TRUE(
      first.starts_with("[2,\"https://example.com/\",{\"max_pages\":200,\"max_depth\":3,\"max_megabytes\":250,"
                        "\"respect_robots\":true,"))
      << first;
  EXPECT_TRUE(first.ends_with("\"browser_render\":false},null,null]")) << first;
  const Uuid version = MUST(Uuid::parse("0b5e3a4c-1d2e-4f60-8a9b-0c1d2e3f4a5b"));
  EXPECT_TRUE(identity_of(HttpOptions{}, "snap-1", version)
                  .ends_with(",\"snap-1\",\"0b5e3a4c-1d2e-4f60-8a9b-0c1d2e3f4a5b\"]"));
}

TEST(CrawlWorkspace, NewIdentityEmptiesEverythingButTheLock) {
  TempDir dir;
  const fs::path ws = dir / "ws";
  write_file(dir / "outside.txt", "keep me");
  write_file(ws / "sub" / "deep.body", "x");
  write_file(ws / "old.json", "{}");
  write_file(ws / "lock", "");
  // The link points outside the workspace; emptying must remove the link and leave its target
  // alone.
  fs::create_symlink(dir / "outside.txt", ws / "link");
  {
    CrawlWorkspace workspace = MUST(open_in(ws));
    // No identity file was planted, so the open counts as a mismatch: the nested folder, the old
    // record and the link all go, and only the new identity joins the lock.
    EXPECT_EQ(names_in(ws), (std::vector<std::string>{"identity", "lock"}));
  }
  EXPECT_EQ(read_file(dir / "outside.txt"), "keep me");
  EXPECT_EQ(read_file(ws / "identity"), crypto::sha256_hex(identity_of(HttpOptions{})));
}

TEST(CrawlWorkspace, MatchingIdentityKeepsTheFolderAndALineEndDoesNotMatch) {
  TempDir dir;
  const fs::path ws = dir / "ws";
  const std::string digest = crypto::sha256_hex(identity_of(HttpOptions{}));
  write_file(ws / "identity", digest);
  // Opening with a matching identity does not tidy up, so even a leftover staging file stays.
  write_file(ws / ".tmpAb12Cd", "left by a crash");
  { CrawlWorkspace workspace = MUST(open_in(ws)); }
  EXPECT_EQ(read_file(ws / ".tmpAb12Cd"), "left by a crash");

  // The digest is compared byte for byte, so one trailing line break is enough to have the folder
  // emptied and the identity rewritten.
  write_file(ws / "identity", digest + "\n");
  { CrawlWorkspace workspace = MUST(open_in(ws)); }
  EXPECT_EQ(names_in(ws), (std::vector<std::string>{"identity", "lock"}));
  EXPECT_EQ(read_file(ws / "identity"), digest);
}

TEST(CrawlWorkspace, SecondOpenerFailsAtOnceUntilTheFirstIsDropped) {
  // The test compares error texts, so the language is fixed for its duration.
  UiLanguageScope english(kUiEnglish);
  TempDir dir;
  // Held in an optional so that reset can destroy the workspace, and with it the lock, in the
  // middle of the test.
  std::optional<CrawlWorkspace> first = MUST(open_in(dir / "ws"));
  Result<CrawlWorkspace> second = open_in(dir / "ws");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Another operation is already running");
  ASSERT_NE(second.error().cause(), nullptr);
  // The system error is kept as the cause, which shows that the lock was busy and that the call
  // did not wait.
  EXPECT_EQ(second.error().cause()->kind(), ErrorKind::WouldBlock);
  first.reset();
  EXPECT_TRUE(open_in(dir / "ws"));
}

TEST(CrawlWorkspace, RefusesALinkedFolder) {
  UiLanguageScope english(kUiEnglish);
  TempDir dir;
  fs::create_directories(dir / "real");
  // The link leads to a real, usable folder, so the refusal can only come from the link itself.
  fs::create_symlink(dir / "real", dir / "ws");
  Result<CrawlWorkspace> opened = open_in(dir / "ws");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Choose a working folder that is not a symbolic link");
}

TEST(WorkspaceFiles, AtomicWriteNeedsAFolderAndLeavesNoStagingFile) {
  TempDir dir;
  MUST(write_file_atomically(dir / "f", "one"));
  MUST(write_file_atomically(dir / "f", "two"));
  EXPECT_EQ(read_file(dir / "f"), "two");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f"}));
  // A bare file name has no parent folder in which a staging file could be placed.
  Result<void> bare = write_file_atomically("crawl.json", "x");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text(), "Missing checkpoint directory");
  // A target that cannot be replaced (a folder) keeps its place and no staging file is left.
  fs::create_directories(dir / "d" / "inner");
  EXPECT_FALSE(write_file_atomically(dir / "d", "x"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"d", "f"}));
}

TEST(CheckpointFile, UndecodableFileIsRemovedAndSavesReplaceTheFile) {
  TempDir dir;
  CrawlWorkspace workspace = MUST(open_in(dir / "ws"));
  EXPECT_FALSE(MUST(load_checkpoint(workspace)).has_value());
  // An empty file is present but does not decode, so it must give nothing and be removed, whereas
  // the load above simply found no file.
  write_file(dir / "ws" / "crawl.json", "");
  EXPECT_FALSE(MUST(load_checkpoint(workspace)).has_value());
  EXPECT_FALSE(fs::exists(dir / "ws" / "crawl.json"));

  crawl::Checkpoint first;
  first.attempted = 1;
  crawl::Checkpoint second;
  second.attempted = 2;
  second.finished = true;
  // A queued job makes the second checkpoint differ by more than its counters, so the comparison
  // at the end also covers nested records.
  second.queue.push_back(
      crawl::CrawlJob{MUST(Url::parse("https://example.com/a")), 1, crawl::ResourceRole::Page, {}});
  MUST(save_checkpoint(workspace, first));
  MUST(save_checkpoint(workspace, second));
  // Two saves leave a single checkpoint and no staging file.
  EXPECT_EQ(names_in(dir / "ws"), (std::vector<std::string>{"crawl.json", "identity", "lock"}));
  std::optional<crawl::Checkpoint> loaded = MUST(load_checkpoint(workspace));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, second);
}

}  // namespace
}  // namespace moor::web
