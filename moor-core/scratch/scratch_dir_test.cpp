/*
 * Creates scratch folders on the real file system and checks where they land, how they are named
 * and what is left on disk after their owner is dropped, moved, assigned over or released. Paths
 * are copied out before the owner goes, because its own path is empty afterwards. The link tests
 * also read files outside the removed folder, which shows that removal stayed inside it. The last
 * test calls the tree removal directly on a path nobody owns.
 */
#include "moor-core/scratch/scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>

#include "moor-core/testing/env_scope.h"
#include "moor-core/testing/temp_dir.h"

namespace moor {
namespace {

namespace fs = std::filesystem;

// The length is asserted first because substr would throw on a name shorter than the prefix. For
// "quillmoor-s3-", 13 characters, the name must have 19. A failed ASSERT leaves only this helper,
// so the calling test goes on.
void expect_scratch_name(const fs::path& made, std::string_view prefix) {
  const std::string name = made.filename();
  ASSERT_EQ(name.size(), prefix.size() + 6) << name;
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  for (char c : name.substr(prefix.size())) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the check for a real one.
  ASSERT_EQ(::lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(ScratchDirTest, LandsInTheSystemTemporaryFolderWithoutAWorkingFolder) {
  testing::TempDir tmp;
  // The override must come before the creation, which looks up the temporary folder at the time of
  // the call.
  const testing::EnvScope override_tmp("TMPDIR", tmp.path().string());
  fs::path made;
  {
    ScratchDir dir = MUST(create_scratch_dir("quillmoor-http-preview-", {}));
    made = dir.path();
    EXPECT_EQ(made.parent_path(), tmp.path());
    expect_scratch_name(made, "quillmoor-http-preview-");
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchDirTest, LandsInTheWorkingFolderItIsGiven) {
  testing::TempDir work;
  testing::TempDir tmp;
  // TMPDIR points at a different folder, so ignoring the given one would show in the parent
  // comparison.
  const testing::EnvScope override_tmp("TMPDIR", tmp.path().string());
  ScratchDir first = MUST(create_scratch_dir("quillmoor-s3-", work.path()));
  ScratchDir second = MUST(create_scratch_dir("quillmoor-s3-", work.path()));
  EXPECT_EQ(first.path().parent_path(), work.path());
  EXPECT_EQ(second.path().parent_path(), work.path());
  EXPECT_NE(first.path(), second.path());
  expect_scratch_name(first.path(), "quillmoor-s3-");

  // The nested file makes a plain rmdir insufficient: the drop below has to empty the tree first.
  testing::write_file(first.path() / "a/b/c.txt", "data");
  const fs::path first_path = first.path();
  const fs::path second_path = second.path();
  { ScratchDir dropped = std::move(first); }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(fs::exists(second_path));
  second = ScratchDir();  // assigning over an owner removes its folder
  EXPECT_FALSE(fs::exists(second_path));
}

TEST(ScratchDirTest, AMissingParentFailsAndLeavesNothing) {
  testing::TempDir work;
  // Opening the parent fails before any folder creation is tried, so ENOENT comes from that open.
  Result<ScratchDir> made = create_scratch_dir("quillmoor-db-", work / "gone");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(made.error().os_code(), ENOENT);
  EXPECT_FALSE(fs::exists(work / "gone"));  // the parent is not created
}

TEST(ScratchDirTest, ReleasedFolderStays) {
  testing::TempDir work;
  fs::path kept;
  {
    ScratchDir dir = MUST(create_scratch_dir("quillmoor-db-auth-", work.path()));
    // Release clears the stored path, and the destructor does nothing for an empty path.
    kept = dir.release();
    EXPECT_TRUE(dir.path().empty());
  }
  EXPECT_TRUE(fs::is_directory(kept));
}

// Links planted inside a scratch folder (by an archive, a crawl or a remote
// listing) must be removed as links: their targets outside stay untouched.
TEST(ScratchDirTest, RemovalNeverFollowsLinks) {
  testing::TempDir work;
  testing::TempDir outside;
  testing::write_file(outside / "keep/precious.txt", "precious");
  testing::write_file(outside / "file.txt", "file");
  fs::path made;
  {
    ScratchDir dir = MUST(create_scratch_dir("quillmoor-http-", work.path()));
    made = dir.path();
    testing::write_file(dir.path() / "original/index.html", "<html>");
    fs::create_directory_symlink(outside / "keep", dir.path() / "original/to-folder");
    fs::create_symlink(outside / "file.txt", dir.path() / "to-file");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    fs::create_directory_symlink("..", dir.path() / "original/up");  // a loop
  }
  // symlink_status looks at the entry itself, so even a dangling link left at this path would
  // count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(testing::read_file(outside / "keep/precious.txt"), "precious");
  EXPECT_EQ(testing::read_file(outside / "file.txt"), "file");
}

TEST(ScratchDirTest, AScratchFolderSwappedForALinkRemovesOnlyTheLink) {
  testing::TempDir work;
  testing::TempDir outside;
  testing::write_file(outside / "precious.txt", "precious");
  ScratchDir dir = MUST(create_scratch_dir("quillmoor-chromium-", work.path()));
  const fs::path made = dir.path();
  // The folder is still empty, so a plain remove frees its name for the link.
  fs::remove(made);
  fs::create_directory_symlink(outside.path(), made);
  // The assignment removes whatever now stands at the old path. Unlinking succeeds on the link at
  // once, so no folder walk starts.
  dir = ScratchDir();
  EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  EXPECT_EQ(testing::read_file(outside / "precious.txt"), "precious");
}

TEST(ScratchDirTest, RemovesADeepTree) {
  testing::TempDir work;
  fs::path deep = work / "tree";
  fs::create_directory(deep);
  // Built with relative steps: the whole path is longer than PATH_MAX.
  const fs::path start = fs::current_path();
  fs::current_path(deep);
  // Each level adds 23 characters with its slash, so 600 levels make about 13800, while PATH_MAX
  // is 4096 on Linux.
  for (int i = 0; i < 600; ++i) {
    fs::create_directory("level-with-a-long-name");
    fs::current_path("level-with-a-long-name");
    testing::write_file("f", "x");
  }
  fs::current_path(start);
  // The walk holds one descriptor per level, so the process limit must leave room for a little
  // over 600.
  ASSERT_TRUE(remove_tree_no_follow(deep).has_value());
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(remove_tree_no_follow(deep).has_value());  // already gone
}

}  // namespace
}  // namespace moor
