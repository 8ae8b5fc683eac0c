// The snapshot step end to end on a real folder: inheritance from a base
// (what is stored again, what is inherited, when the full archive is kept),
// the chain limit, the no-replace publication and a Stop on either side of
// the moment the job's token is finished.
#include "moor-core/snapshot/incremental/snapshot_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/incremental/snapshot_step_fixture.h"
#include "moor-core/snapshot/inheritance_window.h"
#include "moor-core/snapshot/written_archive_check.h"
#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/small_volume.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::write_file;
using test::names_in;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::vector<std::string> stored_paths(const fs::path& archive) {
  auto entries = test::read_entries_of(archive);
  EXPECT_TRUE(entries) << entries.error().report();
  std::vector<std::string> paths;
  if (entries) {
    for (const auto& [path, member] : entries->members) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

fs::path archive_of(const fs::path& folder, const Manifest& manifest) { return folder / (manifest.id + ".tar"); }

class SnapshotStepTest : public test::SnapshotStepFixture {
 protected:
  void SetUp() override {
    put("a.txt", std::string(2000, 'a'));
    put("b/big.bin", std::string(100000, 'b'));
    put("c.txt", "gamma");
    put("empty", "");
  }

  // The source folder's files as path → content.
  std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = read_file(entry.path());
    }
    return files;
  }

  // Restores an archive into a new folder and returns its files.
  std::map<std::string, std::string> restored(const Manifest& manifest) {
    const fs::path parent = m_dir / ("restore-" + manifest.id);
    fs::create_directories(parent);
    auto opened =
        open_snapshot_archive(archive_of(m_archives, manifest), nullptr, parent, manifest.id, format_checks_only());
    EXPECT_TRUE(opened) << opened.error().report();
    return opened ? tree_of(*opened->restored) : std::map<std::string, std::string>{};
  }
};

TEST_F(SnapshotStepTest, ChangedFilesAreStoredAndUnchangedOnesInherited) {
  const Manifest base = made();
  put("a.txt", std::string(2000, 'A'));  // same size, new content
  const fs::path c = m_source / "c.txt";
  fs::last_write_time(c, fs::last_write_time(c) + std::chrono::hours(1));  // same content, new time
  put("new.txt", "new");

  const Manifest next = made(base.id);
  EXPECT_EQ(next.base_id, base.id);
  EXPECT_THAT(next.inherited, ElementsAre("b/big.bin", "c.txt", "empty"));
  EXPECT_EQ(next.files.size(), 5U);
  EXPECT_THAT(stored_paths(archive_of(m_archives, next)), ElementsAre("a.txt", "new.txt"));
  EXPECT_LT(fs::file_size(archive_of(m_archives, next)), fs::file_size(archive_of(m_archives, base)));
  EXPECT_EQ(restored(next), tree_of(m_source));
  EXPECT_THAT(names_in(m_archives), UnorderedElementsAre(base.id + ".tar", next.id + ".tar"));
}

TEST_F(SnapshotStepTest, UnchangedTreeStoresOnlyTheManifest) {
  const Manifest base = made();
  const Manifest next = made(base.id);
  EXPECT_THAT(next.inherited, ElementsAre("a.txt", "b/big.bin", "c.txt", "empty"));
  EXPECT_TRUE(stored_paths(archive_of(m_archives, next)).empty());
  EXPECT_EQ(restored(next), tree_of(m_source));
}

TEST_F(SnapshotStepTest, OnlyEmptyFilesUnchangedKeepsTheFullArchive) {
  fs::remove(m_source / "b/big.bin");
  fs::remove(m_source / "c.txt");
  const Manifest base = made();
  put("a.txt", "changed");
  const Manifest next = made(base.id);
  EXPECT_FALSE(next.base_id);
  EXPECT_TRUE(next.inherited.empty());
  EXPECT_THAT(stored_paths(archive_of(m_archives, next)), ElementsAre("a.txt", "empty"));
}

// The full archive is rebuilt inside the incremental one's staging file,
// through the job's file system: no second staging file, and a disk fault
// at any write, the rebuild's included, fails the job and leaves nothing.
TEST_F(SnapshotStepTest, EveryDiskFaultWhileTheFullArchiveIsRebuiltLeavesNothing) {
  fs::remove(m_source / "c.txt");
  put("0-empty", "");  // inherited before the stored files, which then move
  const Manifest base = made();
  put("a.txt", std::string(2000, 'A'));
  put("b/big.bin", std::string(100000, 'B'));
  moor::testing::FaultyFileSystem clean;
  SnapshotStepOptions options;
  options.assembly.file_system = &clean;
  const Result<SnapshotArchive> rebuilt = snapshot(base.id, options);
  ASSERT_TRUE(rebuilt) << rebuilt.error().report();
  ASSERT_FALSE(rebuilt->manifest.base_id);
  EXPECT_EQ(clean.calls(moor::testing::FsCall::Create), 1U);
  fs::remove(rebuilt->path);

  const std::uint64_t writes = clean.calls(moor::testing::FsCall::Write);
  for (std::uint64_t nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE(nth);
    moor::testing::FaultyFileSystem file_system;
    file_system.fail_call(moor::testing::FsCall::Write, nth, ENOSPC);
    options.assembly.file_system = &file_system;
    const Result<SnapshotArchive> next = snapshot(base.id, options);
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().chain_has(ErrorKind::StorageFull)) << next.error().report();
    EXPECT_THAT(names_in(m_archives), ElementsAre(base.id + ".tar"));
  }
}

// A volume with room for one more archive beside the base (and the reserve)
// but not two: a full job fits, and so does an incremental one whose every
// non-empty file changed at the same size, which ends as the full archive;
// with no room even for one, the job fails and leaves only the base.
TEST_F(SnapshotStepTest, AnIncrementalJobNeedsNoMoreRoomThanAFullOne) {
  constexpr std::uint64_t kMiB = 1048576;
  struct Case {
    std::string name;
    std::uint64_t volume_mib;  // the base takes 6, a job asks for 6 more and the 32 MiB reserve
    bool fits;
  };
  const std::vector<Case> cases = {{"room for one archive", 47, true}, {"no room", 42, false}};
  const UiLanguageScope language(kUiEnglish);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moor::testing::SmallVolume volume(c.volume_mib * kMiB);
    MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
    m_archives = volume.path();
    fs::remove_all(m_source);
    put("0-empty", "");
    put("a.bin", std::string(3 * kMiB, 'a'));
    put("b.bin", std::string(3 * kMiB, 'b'));
    const Manifest base = made();
    if (c.fits) {
      const Result<SnapshotArchive> full = snapshot();
      ASSERT_TRUE(full) << full.error().report();
      fs::remove(full->path);
    }
    put("a.bin", std::string(3 * kMiB, 'A'));
    put("b.bin", std::string(3 * kMiB, 'B'));
    const Result<SnapshotArchive> next = snapshot(base.id);
    if (c.fits) {
      ASSERT_TRUE(next) << next.error().report();
      EXPECT_FALSE(next->manifest.base_id);
      EXPECT_THAT(stored_paths(next->path), ElementsAre("0-empty", "a.bin", "b.bin"));
      EXPECT_EQ(restored(next->manifest), tree_of(m_source));
      fs::remove(next->path);
    } else {
      ASSERT_FALSE(next);
      EXPECT_THAT(next.error().text(), ::testing::StartsWith("Insufficient disk space."));
    }
    EXPECT_THAT(names_in(m_archives), ElementsAre(base.id + ".tar"));
  }
}

TEST_F(SnapshotStepTest, BaseThatCannotServeKeepsTheFullArchive) {
  struct Case {
    std::string name;
    // Prepares the base in the archive folder and returns its id.
    std::function<std::string(SnapshotStepTest&)> base;
  };
  const std::vector<Case> cases = {
      {"never existed", [](SnapshotStepTest&) { return Uuid::random().to_string(); }},
      {"deleted",
       [](SnapshotStepTest& t) {
         const Manifest m = t.made();
         fs::remove(archive_of(t.m_archives, m));
         return m.id;
       }},
      {"a link to a good archive",
       [](SnapshotStepTest& t) {
         const Manifest m = t.made();
         const fs::path real = t.m_dir / "elsewhere.tar";
         fs::rename(archive_of(t.m_archives, m), real);
         fs::create_symlink(real, archive_of(t.m_archives, m));
         return m.id;
       }},
      {"a folder",
       [](SnapshotStepTest& t) {
         const std::string id = Uuid::random().to_string();
         fs::create_directories(t.m_archives / (id + ".tar"));
         return id;
       }},
      {"corrupt",
       [](SnapshotStepTest& t) {
         const Manifest m = t.made();
         std::string bytes = read_file(archive_of(t.m_archives, m));
         bytes[600] ^= 1;  // inside the data of the first file
         write_file(archive_of(t.m_archives, m), bytes);
         return m.id;
       }},
      {"of another project",
       [](SnapshotStepTest& t) {
         LocalFolderSource source(t.m_source);
         SnapshotProgress progress;
         const std::string id = Uuid::random().to_string();
         EXPECT_TRUE(create_snapshot_archive(source, "other", SourceKind::Local, t.m_archives, id, std::nullopt,
                                             progress, format_checks_only()));
         return id;
       }},
      {"of another source kind",
       [](SnapshotStepTest& t) { return t.snapshot(std::nullopt, {}, SourceKind::Ftp)->manifest.id; }},
      {"named after another id",
       [](SnapshotStepTest& t) {
         const Manifest m = t.made();
         const std::string id = Uuid::random().to_string();
         fs::copy_file(archive_of(t.m_archives, m), t.m_archives / (id + ".tar"));
         return id;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_archives);
    fs::create_directories(m_archives);
    const std::string base_id = c.base(*this);
    const auto before = names_in(m_archives);
    const Manifest next = made(base_id);
    EXPECT_FALSE(next.base_id);
    EXPECT_TRUE(next.inherited.empty());
    EXPECT_EQ(stored_paths(archive_of(m_archives, next)).size(), 4U);
    auto after = names_in(m_archives);
    std::erase(after, next.id + ".tar");
    EXPECT_EQ(after, before);  // the base untouched, no staging file left
  }
}

// A kind this build does not know is compared as its stored text: an
// archive never builds on a base whose kind is spelt differently.
TEST_F(SnapshotStepTest, UnknownSourceKindsServeAsBaseOnlyWhenSpeltAlike) {
  const auto legacy = StoredKind<SourceKind>::parse("legacy");
  auto base = snapshot(std::nullopt, {}, legacy);
  ASSERT_TRUE(base) << base.error().report();

  auto other = snapshot(base->manifest.id, {}, StoredKind<SourceKind>::parse("Legacy"));
  ASSERT_TRUE(other) << other.error().report();
  EXPECT_FALSE(other->manifest.base_id);

  auto same = snapshot(base->manifest.id, {}, legacy);
  ASSERT_TRUE(same) << same.error().report();
  EXPECT_EQ(same->manifest.base_id, base->manifest.id);
  EXPECT_EQ(same->manifest.source_kind.text(), "legacy");
  EXPECT_EQ(restored(same->manifest), tree_of(m_source));
}

TEST_F(SnapshotStepTest, BaseIdThatIsNotACanonicalUuidFailsTheJob) {
  const Manifest base = made();
  std::string upper = base.id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& id : {upper, std::string("not-a-uuid")}) {
    SCOPED_TRACE(id);
    auto result = snapshot(id);
    ASSERT_FALSE(result);
    if (id == upper) {
      EXPECT_EQ(result.error().text(), "Invalid archive dependency");
    }
    EXPECT_EQ(names_in(m_archives), std::vector<std::string>{base.id + ".tar"});
  }
}

TEST_F(SnapshotStepTest, ChainOfEightIsAcceptedAndANinthArchiveIsFull) {
  Manifest previous = made();
  for (unsigned depth = 1; depth <= kMaxChainDepth; ++depth) {
    put("a.txt", std::string(2000, static_cast<char>('a' + depth)));
    const Manifest next = made(previous.id);
    ASSERT_EQ(next.base_id, previous.id) << depth;
    auto read =
        read_snapshot_archive(archive_of(m_archives, next), nullptr, std::nullopt, next.id, 0, format_checks_only());
    ASSERT_TRUE(read) << read.error().report();
    EXPECT_EQ(read->depth, depth);
    previous = next;
  }
  // The eighth archive restores the whole current tree through all its bases.
  EXPECT_EQ(restored(previous), tree_of(m_source));

  put("a.txt", "ninth");
  const Manifest ninth = made(previous.id);
  EXPECT_FALSE(ninth.base_id);
  EXPECT_EQ(stored_paths(archive_of(m_archives, ninth)).size(), 4U);

  // Made by hand, a ninth link is refused by the reader.
  Manifest linked = previous;
  linked.id = Uuid::random().to_string();
  linked.base_id = previous.id;
  for (const FileRecord& f : previous.files) linked.inherited.insert(f.path);
  StringSink sink;
  TarWriter writer(sink);
  ASSERT_TRUE(write_manifest_entry(writer, linked));
  ASSERT_TRUE(writer.finish());
  write_file(archive_of(m_archives, linked), sink.data());
  auto refused = check_snapshot_archive(archive_of(m_archives, linked), nullptr, std::nullopt, format_checks_only());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Archive dependency chain is too long or contains a cycle");
}

TEST_F(SnapshotStepTest, ExistingArchiveOfTheSameNameIsNeverReplaced) {
  const Manifest base = made();
  const std::string id = Uuid::random().to_string();
  write_file(m_archives / (id + ".tar"), "keep me");
  LocalFolderSource source(m_source);
  SnapshotProgress progress;
  put("a.txt", "changed");  // so that an incremental archive is built too
  auto result = create_snapshot_archive(source, test::kProfile, SourceKind::Local, m_archives, id, base.id, progress,
                                        format_checks_only());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(m_archives / (id + ".tar")), "keep me");
  EXPECT_THAT(names_in(m_archives), UnorderedElementsAre(base.id + ".tar", id + ".tar"));
}

TEST_F(SnapshotStepTest, StopBeforeTheTokenIsFinishedLeavesNothingAndAfterChangesNothing) {
  const Manifest base = made();
  put("a.txt", "changed");
  for (const SnapshotStage stage : {SnapshotStage::Assembled, SnapshotStage::Built, SnapshotStage::FinishingToken,
                                    SnapshotStage::TokenFinished, SnapshotStage::Published}) {
    SCOPED_TRACE(static_cast<int>(stage));
    const CancelTokenPtr token = CancelToken::create();
    CancelScope scope(token);
    SnapshotStepOptions options;
    options.observer = [&](SnapshotStage now) {
      if (now == stage) request_cancel(*token);
    };
    auto result = snapshot(base.id, options);
    const bool after = stage == SnapshotStage::TokenFinished || stage == SnapshotStage::Published;
    if (after) {
      ASSERT_TRUE(result) << result.error().report();
      EXPECT_EQ(result->manifest.base_id, base.id);
      EXPECT_TRUE(check_snapshot_archive(result->path, nullptr, std::nullopt, format_checks_only()));
      fs::remove(result->path);
    } else {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().chain_has(ErrorKind::Cancelled)) << result.error().report();
    }
    EXPECT_EQ(names_in(m_archives), std::vector<std::string>{base.id + ".tar"});
  }
}

TEST_F(SnapshotStepTest, StopDuringTheIncrementalCopyLeavesNothing) {
  const Manifest base = made();
  put("a.txt", "changed");
  put("d.txt", std::string(300000, 'd'));
  const CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  SnapshotStepOptions options;
  int calls = 0;
  options.incremental.checkpoint = [&]() -> Result<void> {
    if (++calls == 3) request_cancel(*token);
    return check_cancelled();
  };
  auto result = snapshot(base.id, options);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().chain_has(ErrorKind::Cancelled)) << result.error().report();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(names_in(m_archives), std::vector<std::string>{base.id + ".tar"});
}

// The names of this process's threads (a digest thread names itself before
// it hashes anything; Linux cuts names to 15 bytes).
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

// A local folder whose copy the test watches: it notes the threads at work
// when `watched` is opened, and the data of `failing` fails with an I/O
// error after 100000 bytes. Stands in for a disk that fails under one file.
class WatchedSource final : public LocalFolderSource {
 public:
  using LocalFolderSource::LocalFolderSource;

  Result<std::unique_ptr<SourceFileReader>> open_source_file(const SourceFile& file) override {
    if (archive_path_of(file) == watched) threads_at_watched = thread_names();
    auto reader = TRY(LocalFolderSource::open_source_file(file));
    if (archive_path_of(file) != failing) return reader;
    return std::unique_ptr<SourceFileReader>(std::make_unique<FailingReader>(std::move(reader)));
  }

  std::string watched;
  std::string failing;
  std::vector<std::string> threads_at_watched;

 private:
  class FailingReader final : public SourceFileReader {
   public:
    explicit FailingReader(std::unique_ptr<SourceFileReader> inner) : m_inner(std::move(inner)) {}
    Result<std::size_t> read(std::span<std::byte> buffer) override {
      if (m_done >= 100000) return Error::from_errno(EIO);
      const std::size_t got = TRY(m_inner->read(buffer.first(std::min<std::size_t>(buffer.size(), 100000 - m_done))));
      m_done += got;
      return got;
    }

   private:
    std::unique_ptr<SourceFileReader> m_inner;
    std::size_t m_done = 0;
  };
};

class IncrementalCopyTest : public SnapshotStepTest {
 protected:
  // Eight files of the largest size the window holds (it is full with four
  // of them), each changed at the same size after the base was made when
  // its number is in `changed`. Returns the base's id.
  std::string make_base_and_change(const std::vector<int>& changed) {
    for (int i = 0; i < 8; ++i) put(name(i), std::string(kSize, static_cast<char>('a' + i)));
    const Manifest base = made();
    for (const int i : changed) put(name(i), std::string(kSize, static_cast<char>('A' + i)));
    return base.id;
  }

  Result<SnapshotArchive> incremental(WatchedSource& source, const std::string& base_id,
                                      const SnapshotStepOptions& options = {}) {
    SnapshotProgress progress;
    return create_snapshot_archive(source, test::kProfile, SourceKind::Local, m_archives, Uuid::random().to_string(),
                                   base_id, progress, format_checks_only(), options);
  }

  static std::string name(int i) { return "many/" + std::to_string(i); }
  static constexpr std::size_t kSize = InheritanceWindow::kDefaultBytes / 4;
};

// Most files of an incremental job are unchanged, and each must be hashed to
// know it: that happens on the window's threads while the job's thread
// opens the next files. A file is decided only once it was
// hashed, and the window is full after four files, so a digest thread has
// been at work before the last file is opened.
TEST_F(IncrementalCopyTest, UnchangedFilesAreHashedOnTheDigestThreadsWhileTheNextAreRead) {
  const std::string base_id = make_base_and_change({3});
  WatchedSource source(m_source);
  source.watched = name(7);
  const Result<SnapshotArchive> next = incremental(source, base_id);
  ASSERT_TRUE(next) << next.error().report();
  EXPECT_THAT(source.threads_at_watched, Contains(thread_name_prefix(InheritanceWindow::kThreadName)));
  EXPECT_EQ(next->manifest.base_id, base_id);
  EXPECT_THAT(stored_paths(next->path), ElementsAre(name(3)));
  EXPECT_EQ(restored(next->manifest), tree_of(m_source));
}

// A file that fails while earlier ones wait in the window to be decided, and
// a Stop at any block of data while files are hashed: the job ends with the
// file's error or the cancellation, and leaves only the base.
TEST_F(IncrementalCopyTest, AFailingFileOrAStopWhileOthersAreHashedLeavesOnlyTheBase) {
  const UiLanguageScope language(kUiEnglish);
  const std::string base_id = make_base_and_change({2, 5});
  {
    WatchedSource source(m_source);
    source.failing = name(6);
    const Result<SnapshotArchive> next = incremental(source, base_id);
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().chain_text(), "Could not copy many/6: Input/output error (os error 5)");
    EXPECT_THAT(names_in(m_archives), ElementsAre(base_id + ".tar"));
  }
  // Every file read into the window, and every block of data the job's
  // thread reads or writes, tests the checkpoint.
  int blocks = 0;
  SnapshotStepOptions counting;
  counting.incremental.checkpoint = [&]() -> Result<void> {
    ++blocks;
    return ok();
  };
  WatchedSource clean(m_source);
  const Result<SnapshotArchive> whole = incremental(clean, base_id, counting);
  ASSERT_TRUE(whole) << whole.error().report();
  fs::remove(whole->path);
  ASSERT_GT(blocks, 8);
  for (int stop_at = 1; stop_at <= blocks; stop_at += 7) {
    SCOPED_TRACE(stop_at);
    const CancelTokenPtr token = CancelToken::create();
    const CancelScope scope(token);
    SnapshotStepOptions options;
    int calls = 0;
    options.incremental.checkpoint = [&]() -> Result<void> {
      if (++calls == stop_at) request_cancel(*token);
      return check_cancelled();
    };
    WatchedSource source(m_source);
    const Result<SnapshotArchive> next = incremental(source, base_id, options);
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().chain_has(ErrorKind::Cancelled)) << next.error().report();
    EXPECT_THAT(names_in(m_archives), ElementsAre(base_id + ".tar"));
  }
}

// A file that is empty now and not inherited, followed by an unchanged file
// too large for the window (its entry is written, found unchanged and taken
// back): every later digest must still go to its own file, so the
// incremental passes its check and restores the tree. The window's files
// between them are inherited without going through the writer.
TEST_F(SnapshotStepTest, AnEmptyFileBeforeAnUnchangedLargeOneLeavesEveryDigestInPlace) {
  const std::string large(1000000, 'L');
  const std::string window_sized(InheritanceWindow::kDefaultBytes / 4, 'w');
  struct Case {
    const char* name;
    std::map<std::string, std::string> base;
    std::map<std::string, std::string> next;
  };
  const std::vector<Case> cases = {
      {"a file emptied", {{"a", "x"}, {"b", large}}, {{"a", ""}, {"b", large}}},
      {"a new empty file", {{"b", large}}, {{"a", ""}, {"b", large}}},
      {"several empties in a row",
       {{"a1", "x"}, {"a2", "y"}, {"a3", "z"}, {"b", large}},
       {{"a1", ""}, {"a2", ""}, {"a3", ""}, {"b", large}}},
      {"empties with window-inherited files between them and the large one",
       {{"1", "x"}, {"2", "two"}, {"3", "y"}, {"4", window_sized}, {"5", large}},
       {{"1", ""}, {"2", "two"}, {"3", ""}, {"4", window_sized}, {"5", large}}},
      {"an empty file last", {{"a", "x"}, {"b", large}, {"c", "z"}}, {{"a", ""}, {"b", large}, {"c", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_source);
    fs::remove_all(m_archives);
    fs::create_directories(m_archives);
    for (const auto& [path, data] : c.base) put(path, data);
    const Manifest base = made();
    fs::remove_all(m_source);
    for (const auto& [path, data] : c.next) put(path, data);
    const Result<SnapshotArchive> next = snapshot(base.id);
    ASSERT_TRUE(next) << next.error().report();
    EXPECT_EQ(next->manifest.base_id, base.id);
    EXPECT_EQ(restored(next->manifest), c.next);
    // And on the incremental as base: the next run is no different.
    const Result<SnapshotArchive> again = snapshot(next->manifest.id);
    ASSERT_TRUE(again) << again.error().report();
    EXPECT_EQ(restored(again->manifest), c.next);
  }
}

// Random trees changed every way an incremental meets: files emptied, grown,
// shrunk, rewritten at the same size, touched, deleted and added, of sizes
// around the largest the window holds and beyond it. The incremental must
// pass its check and restore exactly the source tree. Fixed seeds: one
// answer on every machine.
TEST_F(SnapshotStepTest, RandomTreesChangedEveryWayRestoreExactly) {
  const std::size_t window_file = InheritanceWindow::kDefaultBytes / 4;
  const std::vector<std::size_t> sizes = {0, 0, 1, 100, 5000, window_file - 1, window_file, window_file + 1, 1200000};
  // Content that differs from file to file and version to version, made
  // quickly (the test writes megabytes per tree).
  auto content = [](std::size_t size, std::uint32_t salt) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>((i * 131 + salt * 977 + (i >> 9) * salt) % 256);
    return data;
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    fs::remove_all(m_source);
    fs::remove_all(m_archives);
    fs::create_directories(m_archives);
    std::map<std::string, std::string> tree;
    const std::size_t count = 3 + pick(8);
    for (std::size_t i = 0; i < count; ++i) {
      tree["d" + std::to_string(i % 3) + "/f" + std::to_string(i)] = content(sizes[pick(sizes.size())], random());
    }
    for (const auto& [path, data] : tree) put(path, data);
    const Manifest base = made();
    std::map<std::string, std::string> changed;
    for (auto& [path, data] : tree) {
      switch (pick(8)) {
        case 0: data.clear(); break;
        case 1: data += content(1 + pick(window_file), random()); break;
        case 2: data.resize(data.size() / 2); break;
        case 3: data = content(data.size(), random()); break;
        case 4: continue;  // deleted
        default: break;    // unchanged (now and then touched below)
      }
      changed[path] = data;
    }
    for (std::size_t added = pick(3); added > 0; --added) {
      changed["d" + std::to_string(pick(3)) + "/new" + std::to_string(added)] =
          content(sizes[pick(sizes.size())], random());
    }
    if (changed.empty()) changed["only"] = "";
    fs::remove_all(m_source);
    for (const auto& [path, data] : changed) put(path, data);
    for (const auto& [path, data] : changed) {
      if (pick(4) == 0)
        fs::last_write_time(m_source / path, fs::last_write_time(m_source / path) + std::chrono::hours(1));
    }
    const Result<SnapshotArchive> next = snapshot(base.id);
    ASSERT_TRUE(next) << next.error().report();
    EXPECT_EQ(restored(next->manifest), changed);
  }
}

TEST_F(SnapshotStepTest, TheFinalCheckTrustsTheBaseReadOnlyWhileItsFileIsUnchanged) {
  const Manifest base = made();
  put("a.txt", "changed");
  Manifest next = made(base.id);
  ASSERT_TRUE(next.inherited.contains("b/big.bin"));
  const fs::path base_file = archive_of(m_archives, base);
  auto read = read_snapshot_archive(base_file, nullptr, std::nullopt, base.id, 0, format_checks_only());
  ASSERT_TRUE(read) << read.error().report();
  EXPECT_TRUE(check_written_archive(archive_of(m_archives, next), next, &*read, format_checks_only()));

  // The same size, other bytes of an inherited file: the chain is read again.
  std::string bytes = read_file(base_file);
  bytes[bytes.find(std::string(1000, 'b')) + 500] = 'c';
  write_file(base_file, bytes);
  const Result<void> again = check_written_archive(archive_of(m_archives, next), next, &*read, format_checks_only());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Integrity failure: b/big.bin");
}

TEST_F(SnapshotStepTest, StorageInsideALocalSourceIsRefused) {
  m_archives = m_source / "archives";
  fs::create_directories(m_archives);
  auto inside = snapshot();
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().text(), "Archive storage must be outside the source directory");
  EXPECT_TRUE(names_in(m_archives).empty());

  m_archives = m_dir / "source-archives";  // a sibling whose name merely starts alike
  fs::create_directories(m_archives);
  EXPECT_TRUE(snapshot());
}

TEST_F(SnapshotStepTest, SnapshotIdMustBeAUuid) {
  LocalFolderSource source(m_source);
  SnapshotProgress progress;
  auto result = create_snapshot_archive(source, test::kProfile, SourceKind::Local, m_archives, "backup-1",
                                        std::nullopt, progress, format_checks_only());
  ASSERT_FALSE(result);
  EXPECT_TRUE(names_in(m_archives).empty());
}

TEST_F(SnapshotStepTest, AssemblyIsRepeatedAfterATransientFailureOnlyWhenTheSourceAsks) {
  // Stands in for a remote connection that drops once while listing.
  class FlakySource final : public LocalFolderSource {
   public:
    FlakySource(const fs::path& root, std::optional<std::string_view> label)
        : LocalFolderSource(root), m_label(label) {}
    std::optional<std::string_view> assembly_retry_label() const override { return m_label; }
    Result<SourceListing> list_source_files(const std::function<void(std::uint64_t)>& found) override {
      if (++m_lists == 1) return transport_error(Error::from_errno(ECONNRESET));
      return LocalFolderSource::list_source_files(found);
    }
    std::optional<std::string_view> m_label;
    int m_lists = 0;
  };
  for (const std::optional<std::string_view> label :
       {std::optional<std::string_view>("FTP/FTPS"), std::optional<std::string_view>()}) {
    SCOPED_TRACE(label.value_or("no retry rule"));
    FlakySource source(m_source, label);
    SnapshotProgress progress;
    SnapshotStepOptions options;
    std::vector<std::chrono::milliseconds> waits;
    options.retry_sleep = [&](std::chrono::milliseconds wait) -> Result<void> {
      waits.push_back(wait);
      return ok();
    };
    auto result =
        create_snapshot_archive(source, test::kProfile, SourceKind::Ftp, m_archives, Uuid::random().to_string(),
                                std::nullopt, progress, format_checks_only(), options);
    if (label) {
      ASSERT_TRUE(result) << result.error().report();
      EXPECT_EQ(source.m_lists, 2);
      EXPECT_THAT(waits, ElementsAre(std::chrono::milliseconds(1000)));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(source.m_lists, 1);
      EXPECT_TRUE(waits.empty());
    }
  }
}

}  // namespace
}  // namespace moor::snapshot
