/*
 * Checks on real file systems that a file appears under its final name only when it is whole, and
 * that a failed write or commit leaves no staging file behind. The tests go from a bare no-replace
 * rename, through create, write and commit, to the one-call helpers. Two of them use a small
 * volume to get real space errors. Leftovers are looked for by listing the folder once the staging
 * object is gone.
 */
#include "moor-core/storage/staged_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/file_system.h"
#include "moor-core/storage/disk_full.h"
#include "moor-core/testing/small_volume.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::storage {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// Sorted because directory_iterator gives entries in no fixed order. Names starting with a dot are
// included, so a leftover staging file makes a comparison fail.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RenameTest, NoReplaceRenameOntoAnExistingFileFailsAndKeepsBoth) {
  testing::TempDir dir;
  testing::write_file(dir / "new", "new bytes");
  testing::write_file(dir / "old", "old bytes");
  // A plain POSIX rename would silently replace `old` here, so the test checks the error kind and
  // both contents.
  Result<void> r = platform::rename_no_replace(dir / "new", dir / "old");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(testing::read_file(dir / "new"), "new bytes");
  EXPECT_EQ(testing::read_file(dir / "old"), "old bytes");

  // Onto a free name it moves; an existing folder or dangling link is refused too.
  ASSERT_TRUE(platform::rename_no_replace(dir / "new", dir / "moved").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  EXPECT_EQ(testing::read_file(dir / "moved"), "new bytes");
  std::filesystem::create_directory(dir / "folder");
  // exists() follows links and reports false for this one, so an implementation that merely asked
  // whether the target exists would take the name as free.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(platform::rename_no_replace(dir / "moved", dir / "folder").has_value());
  EXPECT_FALSE(platform::rename_no_replace(dir / "moved", dir / "dangling").has_value());
  EXPECT_EQ(testing::read_file(dir / "moved"), "new bytes");
}

TEST(StagedFileTest, CommitMovesTheWholeFileIntoPlace) {
  testing::TempDir dir;
  StagedFile staged = MUST(StagedFile::create(dir / "archive.tar", ".quillmoor-backup-id-"));
  const std::string staging_name = staged.staging_path().filename();
  EXPECT_TRUE(staging_name.starts_with(".quillmoor-backup-id-")) << staging_name;
  // The prefix has 21 characters, the random part 6 and ".tmp" 4, so the whole name has 31.
  EXPECT_EQ(staging_name.size(), std::string(".quillmoor-backup-id-").size() + 6 + 4);
  EXPECT_TRUE(staging_name.ends_with(".tmp"));
  ASSERT_TRUE(staged.writer().write("payload").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "archive.tar"));  // not visible before commit
  ASSERT_TRUE(staged.commit(Replace::Never).has_value());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"archive.tar"});
  EXPECT_EQ(testing::read_file(dir / "archive.tar"), "payload");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "archive.tar").c_str(), &st), 0);
  // The mode comes from creating the staging file; a rename keeps the inode, so the final file has
  // it too.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StagedFileTest, NoReplaceCommitKeepsTheExistingFileAndDropsTheStagingFile) {
  testing::TempDir dir;
  testing::write_file(dir / "archive.tar", "earlier archive");
  {
    // The block ends the life of `staged` before the folder is listed: a failed commit leaves the
    // staging file to the destructor, so an earlier listing would still show it.
    StagedFile staged = MUST(StagedFile::create(dir / "archive.tar", ".stage-"));
    ASSERT_TRUE(staged.writer().write("other").has_value());
    Result<void> r = staged.commit(Replace::Never);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::AlreadyExists);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"archive.tar"});
  EXPECT_EQ(testing::read_file(dir / "archive.tar"), "earlier archive");

  StagedFile replacing = MUST(StagedFile::create(dir / "archive.tar", ".stage-"));
  ASSERT_TRUE(replacing.writer().write("replacement").has_value());
  ASSERT_TRUE(replacing.commit(Replace::Allow).has_value());
  EXPECT_EQ(testing::read_file(dir / "archive.tar"), "replacement");
}

TEST(StagedFileTest, WriteNewFileSyncedRules) {
  UiLanguageScope english(kUiEnglish);
  testing::TempDir dir;
  ASSERT_TRUE(write_new_file_synced(dir / "report.json", "{}", true).has_value());
  EXPECT_EQ(testing::read_file(dir / "report.json"), "{}");

  Result<void> again = write_new_file_synced(dir / "report.json", "changed", true);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(testing::read_file(dir / "report.json"), "{}");

  ASSERT_TRUE(write_file_owned(dir / "report.json", "replaced").has_value());
  EXPECT_EQ(testing::read_file(dir / "report.json"), "replaced");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.json"});

  // A bare name has an empty parent_path(), so it is refused instead of being written to the
  // current folder.
  Result<void> no_parent = write_new_file_synced("report.json", "x", true);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error().text(), "Missing destination parent");
}

// The disk fills up between two free-space checks (another program wrote
// into it): the write fails with the system's disk-full error, the user sees
// the fixed disk-full text, and no partial file is left.
TEST(StagedFileTest, DiskFullMidWriteLeavesNoPartialFile) {
  UiLanguageScope english(kUiEnglish);
  // 36 MiB leaves 4 MiB above the 32 MiB reserve, so the first 64 KiB pass the check.
  testing::SmallVolume volume(36 * kMiB);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  // The lambda gives TRY a Result to return from, and its end drops `staged`, so the staging file
  // is gone before the folder is listed.
  Result<void> written = [&]() -> Result<void> {
    StagedFile staged = TRY(StagedFile::create(volume / "archive.tar", ".quillmoor-backup-"));
    TRY(staged.writer().write(std::string(64 * 1024, 'a')));  // checked: 36 MiB free
    volume.fill_up("other-program");
    TRY(staged.writer().write(std::string(512 * 1024, 'b')));  // within the allowance: no check
    return staged.commit(Replace::Never);
  }();
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::StorageFull);
  // The added context must not hide the cause: the user text still comes from the disk-full error
  // beneath it.
  EXPECT_EQ(describe_job_error(written.error().context("Could not write the archive")),
            "The disk is full or its quota was exceeded. Free up space and run the job again. Earlier archives "
            "are still available.");
  EXPECT_EQ(names_in(volume.path()), std::vector<std::string>{"other-program"});
}

TEST(StagedFileTest, TooLittleSpaceIsRefusedBeforeWriting) {
  UiLanguageScope english(kUiEnglish);
  testing::SmallVolume volume(36 * kMiB);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  // 5 MiB would fit by themselves, but with the 32 MiB reserve 37 MiB are needed and 36 are there,
  // so the call is refused 1 MiB short.
  Result<void> r = write_new_file_synced(volume / "big", std::string(5 * kMiB, 'x'), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "Insufficient disk space. Available 36 MiB, required at least 37 MiB including a 32 MiB reserve. "
            "Free up space and run the job again.");
  EXPECT_TRUE(names_in(volume.path()).empty());
}

}  // namespace
}  // namespace moor::storage
