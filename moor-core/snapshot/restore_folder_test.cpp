// Restores of trees far deeper than our own archives hold, as a foreign or
// hostile archive brings them: each restore runs in a child process allowed
// only a few open files, so a walk or a removal that holds a descriptor for
// every level fails there.
#include "moor-core/snapshot/restore_folder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/snapshot/archive_test_util.h"
#include "moor-core/snapshot/folder_tree.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::read_file;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr std::string_view kId = "5e0c9a7b-1d2f-4a3b-8c4d-6e7f8091a2b3";
constexpr rlim_t kOpenFiles = 32;

using Files = std::vector<std::pair<std::string, std::string>>;

// A file `depth` folders deep.
std::string deep_path(std::ptrdiff_t depth, const std::string& file) {
  std::string path;
  for (std::ptrdiff_t i = 0; i < depth; ++i) path += "d/";
  return path + file;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

class RestoreDepthTest : public ::testing::Test {
 public:
  fs::path save(const Files& files) {
    const fs::path path = m_dir / (std::string(kId) + ".tar");
    write_file(path, test::build_archive(files, MUST(encode_manifest(test::manifest_of(files, kId)))));
    return path;
  }

  // Restores `archive` into m_parent in a child process that may hold at
  // most kOpenFiles open files; "restored", or the restore's error text.
  std::string restore_with_few_files(const fs::path& archive) {
    const fs::path outcome = m_dir / "outcome";
    const pid_t child = ::fork();
    if (child == 0) {
      const rlimit few{kOpenFiles, kOpenFiles};
      std::string text = "the open file limit could not be lowered";
      if (::setrlimit(RLIMIT_NOFILE, &few) == 0) {
        auto restored = open_snapshot_archive(archive, nullptr, m_parent, kId, source::archive_check_table());
        text = restored ? "restored" : restored.error().chain_text();
      }
      write_file(outcome, text);
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restoring child died: " << status;
    return read_file(outcome);
  }

  ~RestoreDepthTest() override {
    // A restored tree may be deeper than the test's own clean-up can remove
    // with the open files it has.
    for (const std::string& name : names_in(m_parent)) EXPECT_TRUE(remove_folder_tree(m_parent / name));
  }

  UiLanguageScope m_english{kUiEnglish};
  TempDir m_dir{"moor-restore-depth-"};
  fs::path m_parent = [this] {
    fs::create_directories(m_dir / "restore");
    return m_dir / "restore";
  }();
};

TEST_F(RestoreDepthTest, AFileDeeperThanTheLimitIsRefusedAndNothingIsLeft) {
  // The file at the limit is restored first, so the refusal also removes a
  // tree of the greatest depth a restore makes.
  for (const std::ptrdiff_t depth : {kMaxRestoreFolderDepth + 1, std::ptrdiff_t{5000}}) {
    SCOPED_TRACE(depth);
    const Files files = {{deep_path(kMaxRestoreFolderDepth, "at-limit"), "kept"}, {deep_path(depth, "x"), "deep"}};
    const fs::path archive = save(files);
    auto verified = open_snapshot_archive(archive, nullptr, std::nullopt, kId, source::archive_check_table());
    EXPECT_TRUE(verified) << verified.error().report();

    EXPECT_EQ(restore_with_few_files(archive),
              "The archive's folders are nested deeper than 1024 levels; such an archive cannot be restored");
    EXPECT_TRUE(names_in(m_parent).empty()) << "neither the staging folder nor a final folder is left";
  }
}

TEST_F(RestoreDepthTest, ATreeAtTheLimitIsRestoredCheckedAndRemovedWithAFewOpenFiles) {
  const std::string deepest = deep_path(kMaxRestoreFolderDepth, "file.txt");
  const fs::path archive = save({{"top.txt", "top"}, {deepest, "deep"}, {"d/d/beside.txt", "beside"}});
  ASSERT_EQ(restore_with_few_files(archive), "restored");
  const fs::path final_folder = final_restore_folder(m_parent, kId);
  EXPECT_EQ(read_file(final_folder / deepest), "deep");
  EXPECT_EQ(read_file(final_folder / "d/d/beside.txt"), "beside");

  // Refused only after the whole tree was restored and walked again: the
  // staging folder, as deep, is removed.
  EXPECT_EQ(restore_with_few_files(archive), "Restore destination exists");
  EXPECT_EQ(names_in(m_parent), std::vector<std::string>{final_folder.filename()});
}

}  // namespace
}  // namespace moor::snapshot
