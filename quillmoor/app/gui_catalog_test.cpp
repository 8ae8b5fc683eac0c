#include "quillmoor/app/gui_catalog.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/catalog_file_check.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/prototype_import/prototype_import.h"

namespace quillmoor {
namespace {

TEST(DisplayPathTest, TakesOffVerbatimPrefixesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\?\C:\Data)", R"(C:\Data)"},
      {R"(\\?\c:\x)", R"(C:\x)"},
      {R"(\\?\UNC\server\share)", R"(\\server\share)"},
      {R"(d:\x)", R"(D:\x)"},
      {R"(\\?\Volume{1234}\x)", R"(\\?\Volume{1234}\x)"},
      {R"(\\?\ab)", R"(\\?\ab)"},
      {"/home/user/Архивы", "/home/user/Архивы"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(display_path(in), out) << in;
}

class GuiCatalogTest : public ::testing::Test {
 protected:
  void write_prototype(const std::string& sql) {
    std::filesystem::create_directories(data);
    auto db = moor::desktop::sql::Connection::open(data / moor::desktop::kPrototypeCatalogName,
                                                   moor::desktop::sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch(sql)) << sql;
  }
  // A prototype catalog with one site and no jobs.
  void write_one_site_prototype() {
    write_prototype(
        "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
        "CREATE TABLE jobs(id TEXT, project_id TEXT, started INTEGER, status TEXT, error TEXT);"
        "INSERT INTO projects VALUES('p1','Сайт','https://example.org/');");
  }
  static std::vector<std::string> project_names(const GuiCatalog& opened) {
    auto profiles = opened.catalog->with_connection(
        [](moor::desktop::sql::Connection& db) { return moor::desktop::list_profiles(db); });
    std::vector<std::string> names;
    for (const moor::Profile& p : profiles.value()) names.push_back(p.name);
    return names;
  }

  moor::testing::TempDir dir;
  std::filesystem::path data = dir / "data";
};

TEST_F(GuiCatalogTest, OpeningImportsThePrototypeAndHoldsTheLock) {
  write_one_site_prototype();
  auto opened = open_gui_catalog(data);
  ASSERT_TRUE(opened) << opened.error().report();
  EXPECT_EQ(project_names(*opened), std::vector<std::string>{"Сайт"});

  // A second opening while the first holds the lock is refused.
  auto second = open_gui_catalog(data);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Каталог уже открыт в другом экземпляре приложения «Дорби»");
}

// A prototype user whose first start stopped before SQLite wrote the new
// catalog's first page: the empty catalog file becomes the catalog and the
// prototype is imported into it.
TEST_F(GuiCatalogTest, AnEmptyCatalogBesideThePrototypeOpensAndImportsIt) {
  write_one_site_prototype();
  std::filesystem::create_directories(data / "archives");
  for (const char* name : {"catalog.sqlite", "vorn-catalog.lock", "desktop-catalog.lock"}) {
    moor::testing::write_file(data / name, "");
  }
  moor::testing::write_file(data / "archives" / "0b4a44a6-6a6e-4b6f-9a8e-1d2c3b4a5f60.tar", "tar");
  auto opened = open_gui_catalog(data);
  ASSERT_TRUE(opened) << opened.error().report();
  EXPECT_EQ(project_names(*opened), std::vector<std::string>{"Сайт"});
}

// A migrated user whose catalog file was later cut to 0 bytes, with no job
// log beside it: the prototype's catalog is still there, but its import is
// done, so this is a damaged catalog and not a first start.
TEST_F(GuiCatalogTest, AnEmptyCatalogAfterThePrototypesImportIsRefusedWithGuidance) {
  write_one_site_prototype();
  const std::filesystem::path prototype = data / moor::desktop::kPrototypeCatalogName;
  const std::filesystem::path imported = data / moor::desktop::kPrototypeImportedName;
  const std::string prototype_bytes = moor::testing::read_file(prototype);
  ASSERT_TRUE(open_gui_catalog(data));
  EXPECT_TRUE(std::filesystem::exists(imported));
  // Imported by a version that did not leave the file, or stopped between
  // the import and the file: the next opening leaves it.
  std::filesystem::remove(imported);
  ASSERT_TRUE(open_gui_catalog(data));
  EXPECT_TRUE(std::filesystem::exists(imported));

  const std::filesystem::path catalog_file = std::filesystem::canonical(data) / "catalog.sqlite";
  std::filesystem::resize_file(catalog_file, 0);
  auto refused = open_gui_catalog(data);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            moor::desktop::unusable_catalog_error(catalog_file, moor::Error(std::string())).text());
  ASSERT_NE(refused.error().cause(), nullptr);
  EXPECT_EQ(refused.error().cause()->text(), "файл пуст (0 байт)");
  EXPECT_EQ(std::filesystem::file_size(catalog_file), 0U);
  EXPECT_EQ(moor::testing::read_file(prototype), prototype_bytes);
}

TEST_F(GuiCatalogTest, AFailedImportFailsTheOpening) {
  write_prototype(
      "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
      "INSERT INTO projects VALUES('p1','Сайт','https://example.org/');");
  auto opened = open_gui_catalog(data);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), moor::ErrorKind::Database) << opened.error().report();
}

}  // namespace
}  // namespace quillmoor
