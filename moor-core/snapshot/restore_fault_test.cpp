// Restores whose target disk fails: the faults come from the faulty file
// system the restored files are written through; the archive is real.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/faulty_file_system.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::FaultyFileSystem;
using moor::testing::FsCall;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr std::string_view kId = "0b6c2f4e-8a1d-4e3f-9c5b-7d2e1f0a3b4c";
constexpr std::uint64_t kMtime = 1700000000;

using Files = std::vector<std::pair<std::string, std::string>>;

// An archive of our own writer holding `files`, saved as <folder>/<id>.tar.
fs::path save_archive(const fs::path& folder, const Files& files) {
  Manifest m;
  m.id = kId;
  m.profile_id = "profile";
  m.created_at = kMtime;
  m.source_kind = SourceKind::Sftp;
  m.consistency = "note";
  for (const auto& [path, data] : files) m.files.push_back(FileRecord{path, data.size(), test::sha256_hex(data), kMtime});
  const fs::path path = folder / (std::string(kId) + ".tar");
  write_file(path, test::build_archive(files, MUST(encode_manifest(m)), kMtime));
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
    std::function<void(FaultyFileSystem&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"I/O error in the middle of a file", [](FaultyFileSystem& f) { f.fail_call(FsCall::Write, 3, EIO); },
       io_error},
      {"disk full in the middle of a file", [](FaultyFileSystem& f) { f.fail_writes_after(100000, ENOSPC); },
       "No space left on device (os error 28)"},
      {"I/O error when a file is flushed", [](FaultyFileSystem& f) { f.fail_call(FsCall::Sync, 2, EIO); }, io_error},
      {"I/O error creating a file", [](FaultyFileSystem& f) { f.fail_call(FsCall::Create, 2, EIO); },
       "Could not extract dir/big.bin. If file names differ only in letter case, choose a folder on a case-sensitive "
       "file system: " +
           io_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir / c.name;
    fs::create_directories(parent);
    FaultyFileSystem disk;
    c.arrange(disk);
    auto restored = open_snapshot_archive(archive, nullptr, parent, kId, source::archive_check_table(), disk);
    ASSERT_FALSE(restored);
    EXPECT_TRUE(disk.fired());
    EXPECT_EQ(restored.error().chain_text(), c.error);
    EXPECT_TRUE(is_empty_folder(parent)) << "neither the staging folder nor a final folder is left";
  }
}

}  // namespace
}  // namespace moor::snapshot
