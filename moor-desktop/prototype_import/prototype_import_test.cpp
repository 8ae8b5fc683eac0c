/*
 * Runs the prototype import against real SQLite files in a temporary folder. Each test writes a
 * prototype catalog by hand, opens the desktop catalog in the same folder, imports, and reads the
 * rows back. One test covers a full import and its repetition, the other an import that fails
 * halfway.
 */
#include "moor-desktop/prototype_import/prototype_import.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

class PrototypeImportTest : public ::testing::Test {
 protected:
  // An ASSERT here returns only from this helper, not from the test that called it. The connection
  // closes on return, before the import opens the file.
  void write_prototype(const std::string& sql) {
    std::filesystem::create_directories(data);
    auto db = sql::Connection::open(data / kPrototypeCatalogName, sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch(sql)) << sql;
  }

  testing::TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::filesystem::path data = dir / "data";
};

TEST_F(PrototypeImportTest, ImportsOnceSkippingKnownIdsAndReopensCompletedJobs) {
  write_prototype(
      "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
      "CREATE TABLE jobs(id TEXT, project_id TEXT, started INTEGER, status TEXT, error TEXT);"
      "INSERT INTO projects VALUES('p1','Сайт','https://example.org/'),('p2','Второй','https://example.com/');"
      "INSERT INTO jobs VALUES('j1','p1',100,'completed',NULL),('j2','p1',200,'failed','сеть');");
  // Opened after the prototype is written, in the same folder, which is where the import looks for
  // it.
  auto catalog = MUST(open_desktop_catalog(data));
  // p2 already exists in the catalog: it is left as it is.
  MUST(catalog->with_connection([](sql::Connection& db) {
    // Takes the id p2 with a different name and kind, so an overwrite by the import would show.
    return upsert_profile_row(db, "p2", R"({"id":"p2","name":"Мой","domain":"","source":{"kind":"ftp","root":"/"}})");
  }));
  auto imported = import_prototype_catalog(*catalog);
  ASSERT_TRUE(imported) << imported.error().report();

  const auto read_rows = [&] {
    return MUST(catalog->with_connection([](sql::Connection& db) {
      return Result<std::pair<std::vector<Profile>, std::vector<Job>>>(
          std::pair{list_profiles(db).value(), list_recent_jobs(db).value()});
    }));
  };
  auto [profiles, jobs] = read_rows();
  ASSERT_EQ(profiles.size(), 2U);
  // The existing p2 was inserted first and comes first; p1 follows from the import.
  EXPECT_EQ(profiles[0].name, "Мой");
  EXPECT_EQ(profiles[1].name, "Сайт");
  EXPECT_EQ(profiles[1].source.kind, SourceKind::Http);
  EXPECT_EQ(profiles[1].source.root, "https://example.org/");
  ASSERT_EQ(jobs.size(), 2U);
  // Jobs come newest first, so j1, started at 100, is second after j2 at 200. Its "completed" is
  // stored as running.
  EXPECT_EQ(jobs[1].status, JobStatus::Running);
  EXPECT_EQ(jobs[0].status, JobStatus::Failed);
  EXPECT_EQ(jobs[0].error, "сеть");
  EXPECT_EQ(jobs[0].archive_dir, catalog->data_folder() / "archives");

  // The marker makes a second import do nothing, even after a project is gone.
  MUST(catalog->with_connection([](sql::Connection& db) {
    // Turns the row count into a plain value; only success matters here.
    return db.execute("DELETE FROM profiles WHERE id='p1'").transform([](std::int64_t) { return 0; });
  }));
  MUST(import_prototype_catalog(*catalog));
  // Only p2 remains. Without the marker the second import would have brought p1 back.
  EXPECT_EQ(read_rows().first.size(), 1U);
}

// The missing jobs table makes the import fail after p1 is already inserted, so there is something
// to roll back.
TEST_F(PrototypeImportTest, AMissingTableRollsTheWholeImportBackSoTheNextStartTriesAgain) {
  write_prototype(
      "CREATE TABLE projects(id TEXT, name TEXT, url TEXT);"
      "INSERT INTO projects VALUES('p1','Сайт','https://example.org/');");
  auto catalog = MUST(open_desktop_catalog(data));
  // The second round matters: had the marker survived the first failure, the import would return
  // success without doing anything.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto imported = import_prototype_catalog(*catalog);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().kind(), ErrorKind::Database) << imported.error().report();
  }
  auto rows = catalog->with_connection([](sql::Connection& db) {
    // Adds leftover projects and markers, so a single zero proves both are gone.
    return db.query_one<std::int64_t>(
        "SELECT (SELECT count(*) FROM profiles)+(SELECT count(*) FROM settings WHERE key='vorn_prototype_migrated')");
  });
  EXPECT_EQ(rows.value(), 0);
}

}  // namespace
}  // namespace moor::desktop
