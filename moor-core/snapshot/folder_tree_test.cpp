// The bounded remover over trees that hold another file system: each case
// mounts a tmpfs or a bind mount of a folder of the test's own inside a
// staging folder, in a child process with a mount namespace of its own, so
// nothing outside the test's folders sees the mount.
#include "moor-core/snapshot/folder_tree.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/mount_namespace.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::snapshot {
namespace {

namespace fs = std::filesystem;
using moor::testing::TempDir;
using moor::testing::write_file;

constexpr int kMountedFiles = 50;

// What the tree below `folder` holds, as relative paths; a folder in
// `mount_points` counts as one entry and is not entered.
std::string tree_of(const fs::path& folder, const std::set<fs::path>& mount_points) {
  std::set<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    names.insert(fs::relative(it->path(), folder).string());
    if (mount_points.count(it->path()) != 0) it.disable_recursion_pending();
  }
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

std::size_t files_in(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

// kMountedFiles files in `folder`, written without GoogleTest (the child
// writes them into its tmpfs).
std::string fill(const fs::path& folder) {
  for (int i = 0; i < kMountedFiles; ++i) {
    const int fd = ::open((folder / ("file-" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "user data", 9) != 9) return "could not write into " + folder.string();
    ::close(fd);
  }
  return {};
}

class FolderTreeMountTest : public ::testing::Test {
 protected:
  FolderTreeMountTest() {
    make_staging();
    for (int i = 0; i < kMountedFiles; ++i) write_file(m_outside / ("file-" + std::to_string(i)), "user data");
  }

  // A left staging folder: files at two depths and an empty folder to mount on.
  void make_staging() {
    fs::remove_all(m_staging);
    write_file(m_staging / "a.txt", "a");
    write_file(m_staging / "sub" / "b.txt", "b");
    write_file(m_staging / "sub" / "deeper" / "c.txt", "c");
    fs::create_directories(m_staging / "sub" / "mount");
  }

  // Runs `body` with a mount made first, in a namespace of its own; what it
  // answered.
  std::string with_mount(const std::function<std::string()>& mount, const std::function<std::string()>& body) {
    const testing::NamespaceRun run = testing::run_in_mount_namespace([&]() -> std::string {
      if (std::string failed = mount(); !failed.empty()) return failed;
      return body();
    });
    m_unavailable = run.unavailable;
    return run.output;
  }

  UiLanguageScope m_english{kUiEnglish};
  TempDir m_dir{"moor-folder-tree-"};
  fs::path m_staging = m_dir / "staging";
  fs::path m_outside = m_dir / "outside";
  std::string m_unavailable;
};

TEST_F(FolderTreeMountTest, RemovalLeavesAFolderOfAnotherFileSystemAndWhatHoldsIt) {
  const fs::path mount_point = m_staging / "sub" / "mount";
  const std::string left =
      "The folder " + mount_point.string() +
      " is on another file system (a mount point); it and the folders that hold it were left in place";
  struct Case {
    const char* name;
    std::function<std::string()> mount;
  };
  const std::vector<Case> cases{
      {"a tmpfs",
       [&] {
         std::string failed = testing::mount_tmpfs(mount_point);
         return failed.empty() ? fill(mount_point) : failed;
       }},
      // Same device as the staging folder: only the mount tells it apart.
      {"a bind mount of a folder beside the staging folder",
       [&] { return testing::bind_mount(m_outside, mount_point); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_staging();
    const std::string seen = with_mount(c.mount, [&] {
      // Reading passes over the mount without an error: only a removal reports it.
      const int fd = ::open(m_staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      Result<void> read = walk_folder_tree(platform::FileHandle(fd), TreeWalk::Read);
      Result<void> removed = remove_folder_tree(m_staging);
      return (read ? std::string("read") : read.error().text()) + " | " +
             (removed ? std::string("removed") : removed.error().text()) + " | " + tree_of(m_staging, {mount_point}) +
             " | mounted files " + std::to_string(files_in(mount_point));
    });
    MOOR_REQUIRE(m_unavailable.empty(), "no mount namespace of its own: " << m_unavailable);
    EXPECT_EQ(seen, "read | " + left + " | sub sub/mount | mounted files 50");
  }
  EXPECT_EQ(files_in(m_outside), 50U);
}

TEST_F(FolderTreeMountTest, AFolderThatIsItselfAMountPointIsLeftWhole) {
  const std::string seen = with_mount([&] { return testing::bind_mount(m_outside, m_staging); },
                                      [&] {
                                        Result<void> removed = remove_folder_tree(m_staging);
                                        return (removed ? std::string("removed") : removed.error().text()) +
                                               " | mounted files " + std::to_string(files_in(m_staging));
                                      });
  MOOR_REQUIRE(m_unavailable.empty(), "no mount namespace of its own: " << m_unavailable);
  EXPECT_EQ(seen, "The folder " + m_staging.string() +
                      " is on another file system (a mount point); it and the folders that hold it were left in "
                      "place | mounted files 50");
  EXPECT_EQ(files_in(m_outside), 50U);
  EXPECT_EQ(tree_of(m_staging, {}), "a.txt sub sub/b.txt sub/deeper sub/deeper/c.txt sub/mount");
}

}  // namespace
}  // namespace moor::snapshot
