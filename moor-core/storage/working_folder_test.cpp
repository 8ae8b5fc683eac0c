#include "moor-core/storage/working_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::storage {
namespace {

constexpr std::string_view kLinkText = "Choose a working folder that is not a symbolic link";

TEST(WorkingFolderTest, CreatesMissingFoldersPrivately) {
  testing::TempDir dir;
  const auto nested = dir / "data/work/job";
  ASSERT_TRUE(ensure_not_symlink(nested).has_value());
  for (const auto& p : {dir / "data", dir / "data/work", nested}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_TRUE(ensure_not_symlink(nested).has_value());  // an existing folder is fine
}

TEST(WorkingFolderTest, RefusesLinksAndFiles) {
  UiLanguageScope english(kUiEnglish);
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  testing::write_file(dir / "file", "x");
  for (const char* name : {"link", "dangling", "file"}) {
    SCOPED_TRACE(name);
    Result<void> r = ensure_not_symlink(dir / name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), kLinkText);
  }
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(ensure_not_symlink(dir / "link").error().text(), "Рабочая папка не должна быть символьной ссылкой");
}

TEST(WorkingFolderTest, SetAndRestoreTheThreadsWorkingFolder) {
  testing::TempDir dir;
  {
    ThreadWorkDirScope scope(dir.path());
    EXPECT_EQ(thread_work_dir(), dir.path());
    std::optional<std::filesystem::path> other;
    std::thread([&] { other = thread_work_dir(); }).join();
    EXPECT_FALSE(other.has_value());  // only the thread that set it sees it
  }
  EXPECT_FALSE(thread_work_dir().has_value());  // the scope put the old value back

  auto previous = set_thread_work_dir(dir / "a");
  EXPECT_FALSE(previous.has_value());
  EXPECT_EQ(set_thread_work_dir(dir / "b"), dir / "a");
  restore_thread_work_dir(std::nullopt);
  EXPECT_FALSE(thread_work_dir().has_value());
}

}  // namespace
}  // namespace moor::storage
