/*
 * Runs a table of folder layouts through choose_data_dir and compares the chosen path with the
 * expected one.
 */
#include "quillmoor/app/data_dir.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"

namespace quillmoor {
namespace {

using moor::testing::TempDir;
using moor::testing::write_file;

TEST(DataDirTest, PicksTheFolderThatHoldsACatalog) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string_view expect;
  };
  const std::string cur(kDataDirName);
  const std::string old(kOlderDataDirName);
  const Case cases[] = {
      {"fresh machine", {}, kDataDirName},
      {"only the older folder has a catalog", {old + "/catalog.sqlite"}, kOlderDataDirName},
      {"current prototype beats older catalog",
       {cur + "/vorn-catalog.sqlite", old + "/catalog.sqlite"},
       kDataDirName},
      {"both have catalogs", {cur + "/catalog.sqlite", old + "/catalog.sqlite"}, kDataDirName},
      {"older without a catalog", {old + "/other"}, kDataDirName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    // The content does not matter, because the choice tests only whether the files exist.
    for (const std::string& f : c.files) write_file(local / f, "x");
    moor::Result<std::filesystem::path> dir = choose_data_dir(local.path());
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, local / c.expect);
    // Only the row without files can prove this: its temporary folder starts with no data folder,
    // so one that exists afterwards was made by the choice. In the other rows the test's own files
    // may already have created it.
    EXPECT_FALSE(c.files.empty() && std::filesystem::exists(*dir)) << "nothing is created";
  }
}

}  // namespace
}  // namespace quillmoor
