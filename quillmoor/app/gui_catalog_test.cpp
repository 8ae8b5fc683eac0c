#include "quillmoor/app/gui_catalog.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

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

class PrototypeImportTest : public ::testing::Test {
 protected:
  void write_prototype(const std::string& sql) {
    std::filesystem::create_directories(data);
    auto db = moor::desktop::sql::Connection::open(data / kPrototypeCatalogName,
                                                   moor::desktop::sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch(sql)) << sql;
  }

  moor::testing::TempDir dir;
  std::filesystem::path data = dir / "data";
};

TEST_F(PrototypeImportTest, ImportsOnceSkippingKnownIdsAndReopensCompletedJobs) {
  write_prototype(
      "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
      "CREATE TABLE jobs(id TEXT, project_id TEXT, started INTEGER, status TEXT, error TEXT);"
      "INSERT INTO projects VALUES('p1','Сайт','https://example.org/'),('p2','Второй','https://example.com/');"
      "INSERT INTO jobs VALUES('j1','p1',100,'completed',NULL),('j2','p1',200,'failed','сеть');");
  {
    // p2 already exists in the catalog: it is left as it is.
    auto opened = moor::desktop::open_desktop_catalog(data);
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->with_connection([](moor::desktop::sql::Connection& db) {
      return moor::desktop::upsert_profile_row(
          db, "p2", R"({"id":"p2","name":"Мой","domain":"","source":{"kind":"ftp","root":"/"}})");
    }));
  }
  auto opened = open_gui_catalog(data);
  ASSERT_TRUE(opened) << opened.error().report();
  auto [profiles, jobs] = (*opened).catalog->with_connection([](moor::desktop::sql::Connection& db) {
    return moor::Result<std::pair<std::vector<moor::Profile>, std::vector<moor::Job>>>(
        std::pair{moor::desktop::list_profiles(db).value(), moor::desktop::list_recent_jobs(db).value()});
  }).value();
  ASSERT_EQ(profiles.size(), 2U);
  EXPECT_EQ(profiles[0].name, "Мой");
  EXPECT_EQ(profiles[1].name, "Сайт");
  EXPECT_EQ(profiles[1].source.kind, moor::SourceKind::Http);
  EXPECT_EQ(profiles[1].source.root, "https://example.org/");
  ASSERT_EQ(jobs.size(), 2U);
  EXPECT_EQ(jobs[1].status, moor::JobStatus::Running);
  EXPECT_EQ(jobs[0].status, moor::JobStatus::Failed);
  EXPECT_EQ(jobs[0].error, "сеть");
  EXPECT_EQ(jobs[0].archive_dir, (*opened).catalog->data_folder() / "archives");

  // A second opening while the first holds the lock is refused.
  auto second = open_gui_catalog(data);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Каталог уже открыт в другом экземпляре приложения «Дорби»");
}

TEST_F(PrototypeImportTest, AMissingTableRollsTheWholeImportBackSoTheNextStartTriesAgain) {
  write_prototype(
      "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
      "INSERT INTO projects VALUES('p1','Сайт','https://example.org/');");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = open_gui_catalog(data);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), moor::ErrorKind::Database) << opened.error().report();
  }
  auto catalog = moor::desktop::open_desktop_catalog(data);
  ASSERT_TRUE(catalog);
  auto rows = (*catalog)->with_connection([](moor::desktop::sql::Connection& db) {
    return db.query_one<std::int64_t>(
        "SELECT (SELECT count(*) FROM profiles)+(SELECT count(*) FROM settings WHERE key='vorn_prototype_migrated')");
  });
  EXPECT_EQ(rows.value(), 0);
}

}  // namespace
}  // namespace quillmoor
