// Restores that cannot be made: a target disk that fails (the faults come
// from the faulty file system the restored files are written through; the
// archive is real), and an archive written before names too long for this
// system were refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/tar_header.h"
#include "moor-core/snapshot/tar_writer.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::DiskFault;
using moor::testing::failing_call;
using moor::testing::failing_writes_after;
using moor::testing::FaultyFileSystem;
using moor::testing::FsCall;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr std::string_view kId = "0b6c2f4e-8a1d-4e3f-9c5b-7d2e1f0a3b4c";
constexpr std::uint64_t kMtime = 1700000000;

using Files = std::vector<std::pair<std::string, std::string>>;

// An archive of our own writer holding `files`, saved as <folder>/<id>.tar.
// The headers are made directly, as a writer that did not refuse long names
// made them.
fs::path save_archive(const fs::path& folder, const Files& files) {
  const Manifest m = test::manifest_of(files, kId, SourceKind::Sftp, kMtime);
  StringSink sink;
  TarWriter writer(sink);
  for (const auto& [path, data] : files) {
    MemorySource content(data);
    const std::string name = file_entry_name(path);
    MUST(writer.append(name, make_file_header(name, data.size(), kMtime), data.size(), content, Error("short")));
  }
  MUST(writer.append_bytes("manifest.json", 0, MUST(encode_manifest(m))));
  MUST(writer.finish());
  const fs::path path = folder / (std::string(kId) + ".tar");
  write_file(path, sink.take());
  return path;
}

bool is_empty_folder(const fs::path& folder) { return fs::is_empty(folder); }

TEST(RestoreFaultTest, AFailingTargetDiskEndsTheRestoreWithItsErrorAndLeavesNothing) {
  UiLanguageScope english(kUiEnglish);
  TempDir dir("moor-restore-fault-");
  const Files files = {{"a.txt", "alpha"}, {"dir/big.bin", std::string(300000, 'b')}};
  const fs::path archive = save_archive(dir.path(), files);
  const std::string io_error = "Input/output error (os error 5)";
  struct Case {
    const char* name;
    DiskFault fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"I/O error in the middle of a file", failing_call(FsCall::Write, 3, EIO), io_error},
      {"disk full in the middle of a file", failing_writes_after(100000, ENOSPC),
       "No space left on device (os error 28)"},
      {"I/O error when a file is flushed", failing_call(FsCall::Sync, 2, EIO), io_error},
      {"I/O error creating a file", failing_call(FsCall::Create, 2, EIO),
       "Could not extract dir/big.bin. If file names differ only in letter case, choose a folder on a case-sensitive "
       "file system: " +
           io_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir / c.name;
    fs::create_directories(parent);
    FaultyFileSystem disk;
    c.fault(disk);
    auto restored = open_snapshot_archive(archive, nullptr, parent, kId, source::archive_check_table(), disk);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(disk.fired());
    EXPECT_EQ(restored.error().chain_text(), c.error);
    EXPECT_TRUE(is_empty_folder(parent)) << "neither the staging folder nor a final folder is left";
  }
}

// Such an archive stays readable and checkable; only its restore here fails,
// on that file, with the system's reason under the restore's own words.
TEST(RestoreFaultTest, AnArchiveHoldingANameTooLongForThisSystemIsCheckedButNotRestoredHere) {
  UiLanguageScope english(kUiEnglish);
  TempDir dir("moor-restore-long-");
  std::string cyrillic_150;
  for (int i = 0; i < 150; ++i) cyrillic_150 += "Ж";
  const std::string long_path = "docs/" + cyrillic_150 + ".txt";
  const fs::path archive = save_archive(dir.path(), {{"a.txt", "alpha"}, {long_path, "long"}});
  auto checked = check_snapshot_archive(archive, nullptr, std::nullopt, source::archive_check_table());
  ASSERT_TRUE(checked) << checked.error().report();
  EXPECT_EQ(checked->manifest.files.back().path, long_path);

  const fs::path parent = dir / "restore";
  fs::create_directories(parent);
  auto restored = open_snapshot_archive(archive, nullptr, parent, kId, source::archive_check_table());
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().chain_text(),
            "Could not extract " + long_path +
                ". If file names differ only in letter case, choose a folder on a case-sensitive file system: File "
                "name too long (os error 36)");
  EXPECT_TRUE(is_empty_folder(parent));
}

}  // namespace
}  // namespace moor::snapshot
