/*
 * Checks that a working folder is created privately with its parents, and that a link or a plain
 * file at that path is refused with one fixed text in the thread's language.
 */
#include "moor-core/storage/working_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::storage {
namespace {

constexpr std::string_view kLinkText = "Choose a working folder that is not a symbolic link";

TEST(WorkingFolderTest, CreatesMissingFoldersPrivately) {
  testing::TempDir dir;
  // None of the three levels exists yet, so each has to be created and must come out 0700, not
  // just the last.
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
  // lstat finds all three names, so nothing is created; none reads as a folder, and a plain file
  // gets the link text too.
  for (const char* name : {"link", "dangling", "file"}) {
    SCOPED_TRACE(name);
    Result<void> r = ensure_not_symlink(dir / name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), kLinkText);
  }
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(ensure_not_symlink(dir / "link").error().text(), "Рабочая папка не должна быть символьной ссылкой");
}

}  // namespace
}  // namespace moor::storage
