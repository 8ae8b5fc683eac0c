// The file-system seam: the promises of its contract on the real file system
// (and through the faulty one while no fault is set), then the faults the
// test implementation injects.
#include "moor-core/platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::platform {
namespace {

using moor::testing::FaultyFileSystem;
using moor::testing::FsCall;
using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;

// A view over the text's own memory, nothing copied, so the text must outlive the span; the string
// literals used here do.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// Writes all of text; the first failure is the result.
Result<void> write_all(WritableFile& file, std::string_view text) {
  auto rest = bytes_of(text);
  while (!rest.empty()) {
    const std::size_t n = TRY(file.write_some(rest));
    // A write that takes nothing and reports no error would repeat this loop for ever, so it ends
    // as EIO.
    if (n == 0) return Error::from_errno(EIO);
    // Short writes are normal: when 2 of 5 bytes are taken, the next turn offers the remaining 3.
    rest = rest.subspan(n);
  }
  return ok();
}

// Each test of this fixture runs against both file systems: the parameter false picks the real
// one, true picks m_faulty, on which these tests set no fault. Both work in the same kind of fresh
// temporary folder.
class ContractTest : public ::testing::TestWithParam<bool> {
 protected:
  FileSystem& fs() { return GetParam() ? static_cast<FileSystem&>(m_faulty) : posix_file_system(); }

  TempDir m_dir{"moor-fs-"};
  FaultyFileSystem m_faulty;
};

TEST_P(ContractTest, NewFilesAndRenamesNeverTakeAnExistingName) {
  write_file(m_dir / "taken", "old");
  EXPECT_EQ(fs().create_new(m_dir / "taken").error().kind(), ErrorKind::AlreadyExists);
  // The link dangles. A create that followed it would find no file at its target and succeed
  // there, so the check on "elsewhere" catches what the error alone might not.
  std::filesystem::create_symlink(m_dir / "elsewhere", m_dir / "link");
  EXPECT_EQ(fs().create_new(m_dir / "link").error().kind(), ErrorKind::AlreadyExists);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "elsewhere")) << "a new file never follows a link";

  auto file = MUST(fs().create_new(m_dir / "new"));
  MUST(write_all(*file, "fresh"));
  MUST(file->sync());
  MUST(file->close());
  // Once closed, the file must answer with the bad-descriptor error and not reach another file
  // that has since been given the same number.
  EXPECT_EQ(file->write_some(bytes_of("x")).error().os_code(), EBADF);
  // The mask leaves the nine read, write and execute bits, which must be exactly 0600: nothing for
  // group or others.
  EXPECT_EQ(std::filesystem::status(m_dir / "new").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A refused rename must leave both sides as they were, so both contents are read back before the
  // same pair of names is used for the replacing rename.
  EXPECT_EQ(fs().rename_no_replace(m_dir / "new", m_dir / "taken").error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(m_dir / "taken"), "old");
  EXPECT_EQ(read_file(m_dir / "new"), "fresh");
  MUST(fs().rename_replace(m_dir / "new", m_dir / "taken"));
  EXPECT_EQ(read_file(m_dir / "taken"), "fresh");
  MUST(fs().sync_folder(m_dir.path()));

  // The replacing rename moved "new" away, so these two lines need it to have run first.
  EXPECT_EQ(fs().remove(m_dir / "new").error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(fs().status(m_dir / "new").error().kind(), ErrorKind::NotFound);
  // The link's target does not exist, so a status that followed links would give NotFound here.
  EXPECT_EQ(MUST(fs().status(m_dir / "link")).type, std::filesystem::file_type::symlink);
  EXPECT_GT(MUST(fs().free_bytes(m_dir / "not/yet/made")), 0u) << "measured at the nearest existing folder";
}

TEST_P(ContractTest, AnOpenFileWhoseFolderWasRemovedHasNoNameLeft) {
  std::filesystem::create_directories(m_dir / "folder");
  auto file = MUST(fs().create_new(m_dir / "folder/staging"));
  MUST(write_all(*file, "data"));
  EXPECT_EQ(MUST(file->status()).links, 1u);
  EXPECT_EQ(MUST(file->status()).size, 4u);
  // This unlinks the file's only name, but the open descriptor keeps its data alive.
  std::filesystem::remove_all(m_dir / "folder");
  EXPECT_TRUE(write_all(*file, "more")) << "the system still takes writes to a file without a name";
  // Writes go on succeeding, so the link count of 0 is what tells a caller that the file can no
  // longer be found by name.
  EXPECT_EQ(MUST(file->status()).links, 0u);
}

TEST_P(ContractTest, FilesInsideAnOpenFolderAreCreatedThereAndNeverThroughALink) {
  std::filesystem::create_directories(m_dir / "folder");
  // The open handle stands for the folder itself, and the names given to create_new_in are
  // resolved from it. O_DIRECTORY makes the open fail on anything but a folder.
  FileHandle folder(::open((m_dir / "folder").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.is_open());
  auto file = MUST(fs().create_new_in(folder, "a.txt"));
  MUST(write_all(*file, "inside"));
  MUST(file->close());
  EXPECT_EQ(read_file(m_dir / "folder/a.txt"), "inside");
  EXPECT_EQ(fs().create_new_in(folder, "a.txt").error().kind(), ErrorKind::AlreadyExists);
  std::filesystem::create_symlink(m_dir / "outside", m_dir / "folder/link");
  // Only the failure is required, not its kind; the next line proves that nothing was made at the
  // link's target.
  EXPECT_FALSE(fs().create_new_in(folder, "link"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "outside"));
}

// Bool() yields false and true, so the three contract tests give six runs.
INSTANTIATE_TEST_SUITE_P(RealAndFaultyWithoutFaults, ContractTest, ::testing::Bool());

// ---- the faults ----

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<WritableFile> create(std::string_view name) { return MUST(m_fs.create_new(m_dir / name)); }

  TempDir m_dir{"moor-faulty-"};
  FaultyFileSystem m_fs;
};

// Each case lets the first call of its kind pass and fails the second. The exact errno must
// survive in os_code(), while kind() is coarser: ENOSPC and EDQUOT both become StorageFull.
TEST_F(FaultyFileSystemTest, TheNthCallOfAKindFailsWithTheChosenErrorAndChangesNothing) {
  struct Case {
    const char* name;
    FsCall call;
    int errnum;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"write, disk full", FsCall::Write, ENOSPC, ErrorKind::StorageFull},
      {"write, quota", FsCall::Write, EDQUOT, ErrorKind::StorageFull},
      {"write, I/O error", FsCall::Write, EIO, ErrorKind::Other},
      {"sync, I/O error", FsCall::Sync, EIO, ErrorKind::Other},
      {"rename, disk full", FsCall::Rename, ENOSPC, ErrorKind::StorageFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and file system for each case keep call counts and the names f, g and h from
    // carrying over.
    TempDir dir("moor-faulty-case-");
    FaultyFileSystem fs;
    auto file = MUST(fs.create_new(dir / "f"));
    fs.fail_call(c.call, 2, c.errnum);
    MUST(write_all(*file, "one"));
    MUST(file->sync());
    MUST(fs.rename_no_replace(dir / "f", dir / "g"));
    // The setup made one write, one sync and one rename, so whichever call is chosen here is the
    // second of its kind. The file is still open and now named "g", so the write case aims at "g".
    Result<void> failed = c.call == FsCall::Write  ? write_all(*file, "two")
                          : c.call == FsCall::Sync ? file->sync()
                                                   : fs.rename_no_replace(dir / "g", dir / "h");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_code(), c.errnum);
    EXPECT_EQ(failed.error().kind(), c.kind);
    EXPECT_TRUE(fs.fired());
    // Still "one" in all cases: a failed write adds no byte, and a failed rename leaves the file
    // under "g".
    EXPECT_EQ(read_file(dir / "g"), "one");
    EXPECT_FALSE(std::filesystem::exists(dir / "h"));
    EXPECT_TRUE(write_all(*file, "three")) << "one fault, then the calls pass again";
  }
}

TEST_F(FaultyFileSystemTest, AByteBudgetTakesWhatFitsThenFailsEveryWrite) {
  auto file = create("f");
  // The budget of 5 counts bytes over all writes: "abc" leaves 2, "defgh" gets only "de" in, and
  // from then on each write fails.
  m_fs.fail_writes_after(5, ENOSPC);
  EXPECT_EQ(MUST(file->write_some(bytes_of("abc"))), 3u);
  EXPECT_EQ(MUST(file->write_some(bytes_of("defgh"))), 2u) << "a short write, as a filling disk gives";
  EXPECT_EQ(file->write_some(bytes_of("fgh")).error().kind(), ErrorKind::StorageFull);
  // The second failure shows that a spent budget stays spent, unlike fail_call, which fails one
  // call.
  EXPECT_EQ(file->write_some(bytes_of("x")).error().kind(), ErrorKind::StorageFull);
  MUST(file->sync());
  EXPECT_EQ(read_file(m_dir / "f"), "abcde");
  // Counts the 3 + 2 bytes accepted, not the 12 offered.
  EXPECT_EQ(m_fs.bytes_written(), 5u);
}

TEST_F(FaultyFileSystemTest, AfterAStickyFaultNothingWorksAnyMoreSoNothingIsCleanedUp) {
  auto file = create("staging");
  // This only arms the mode; the failed sync below triggers it, and the later remove and create
  // then report that same EIO.
  m_fs.fail_everything_after_fault();
  m_fs.fail_call(FsCall::Sync, 1, EIO);
  EXPECT_EQ(file->sync().error().os_code(), EIO);
  EXPECT_EQ(m_fs.remove(m_dir / "staging").error().os_code(), EIO);
  EXPECT_EQ(m_fs.create_new(m_dir / "other").error().os_code(), EIO);
  // Asked of the real file system, since m_fs would now fail the question too.
  EXPECT_TRUE(std::filesystem::exists(m_dir / "staging"));
}

TEST_F(FaultyFileSystemTest, WhatWasNotSyncedIsDroppedAlsoUnderItsNewName) {
  auto synced = create("a");
  MUST(write_all(*synced, "kept"));
  MUST(synced->sync());
  // Written after the sync, so of the nine bytes in the file only the first four are to survive.
  MUST(write_all(*synced, " lost"));
  MUST(synced->close());
  MUST(m_fs.rename_replace(m_dir / "a", m_dir / "b"));
  auto never = create("c");
  MUST(write_all(*never, "gone"));

  // Synced content belongs to the file, not to the name it had at the sync: "a" was synced, yet
  // "b" must keep "kept". "c" was never synced and reads as empty.
  m_fs.drop_unsynced();
  EXPECT_EQ(read_file(m_dir / "b"), "kept");
  EXPECT_EQ(read_file(m_dir / "c"), "");
}

TEST_F(FaultyFileSystemTest, TheHookSeesEveryCallWithItsCountBeforeAnyFault) {
  // Declared before the file, so it outlives it; the hook holds a reference to this list.
  std::vector<std::pair<FsCall, std::uint64_t>> seen;
  m_fs.on_call([&](FsCall call, std::uint64_t n) { seen.emplace_back(call, n); });
  auto file = create("f");
  MUST(write_all(*file, "x"));
  MUST(write_all(*file, "y"));
  (void)m_fs.free_bytes(m_dir.path());
  // Counts run separately for each kind of call: the second write is number 2, while the FreeBytes
  // call after it starts at 1.
  const std::vector<std::pair<FsCall, std::uint64_t>> expected = {
      {FsCall::Create, 1}, {FsCall::Write, 1}, {FsCall::Write, 2}, {FsCall::FreeBytes, 1}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace moor::platform
