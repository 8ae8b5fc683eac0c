/*
 * Checks what the read model returns for a real catalog: the overview, first empty and then with
 * one project, and the paged list of a project's archives. The fixture opens a new catalog in a
 * temporary folder, and its helpers write rows through the catalog's own connection. The overview
 * test also fills the progress slot, because the result combines stored rows with that slot.
 */
#include "moor-desktop/read_model/catalog_overview.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kProject = "dddddddd-0000-4000-8000-000000000001";

class CatalogOverviewTest : public ::testing::Test {
 protected:
  CatalogOverviewTest() { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  void add_project() {
    Profile p;
    p.id = std::string(kProject);
    p.name = "site";
    p.source.kind = SourceKind::Sftp;
    const std::string json = MUST(write_profile_json(p));
    MUST(m_catalog->with_connection([&](sql::Connection& db) { return upsert_profile_row(db, kProject, json); }));
  }
  // The id and creation time go both into the columns and into the JSON, so the two copies must
  // agree. The cast is there because SQLite integers are signed.
  void add_archive(const std::string& id, std::uint64_t created_at, std::uint64_t bytes = 10) {
    Snapshot s;
    s.id = id;
    s.profile_id = std::string(kProject);
    s.created_at = created_at;
    s.bytes = bytes;
    s.path = "/a/" + id + ".tar";
    const std::string json = MUST(encode_snapshot_json(s));
    MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
      TRY(db.execute("INSERT INTO snapshots(id,created_at,json) VALUES(?1,?2,?3)", id,
                     static_cast<std::int64_t>(created_at), json));
      return ok();
    }));
  }

  // Declared before the catalog so that it is built first and destroyed last: the folder outlives
  // the fixture's hold on the catalog inside it.
  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(CatalogOverviewTest, EmptyCatalogAndOneProject) {
  CatalogOverview empty = MUST(load_catalog_overview(*m_catalog));
  EXPECT_EQ(empty.archive_count, 0U);
  EXPECT_EQ(empty.total_bytes, 0U);
  EXPECT_TRUE(empty.projects.empty() && empty.archives.empty() && empty.jobs.empty());
  EXPECT_TRUE(empty.archive_folder_is_default);
  EXPECT_FALSE(empty.running_job_progress);
  EXPECT_EQ(empty.version, "0.2.7");

  add_project();
  add_archive("a1", 10, 5);
  add_archive("a2", 20, 7);
  // A running job whose archive is also the project's latest, with progress.
  Job job = new_job(JobKind::Backup, std::string(kProject), std::nullopt, std::nullopt);
  job.id = "a2";
  MUST(m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, job); }));
  {
    // The inner block releases the slot's lock before the overview is loaded, which has to read
    // the same slot.
    auto slot = MUST(m_catalog->progress_slot().lock());
    *slot = JobProgress{};
    (*slot)->job_id = "a2";
  }
  CatalogOverview one = MUST(load_catalog_overview(*m_catalog));
  EXPECT_EQ(one.archive_count, 2U);
  // The totals cover both archives (5 + 7 = 12), while the archive list below holds just the newer
  // one, "a2".
  EXPECT_EQ(one.total_bytes, 12U);
  ASSERT_EQ(one.projects.size(), 1U);
  EXPECT_TRUE(one.projects[0].has_archive);
  EXPECT_TRUE(one.projects[0].profile.connection_locked);
  ASSERT_EQ(one.archives.size(), 1U);
  EXPECT_EQ(one.archives[0].id, "a2");
  ASSERT_TRUE(one.running_job_progress);

  // Nothing here empties the slot, so it still names "a2". The progress must vanish because the
  // job has ended, not because the slot was cleared.
  MUST(m_catalog->with_connection([&](sql::Connection& db) { return finish_job(db, job, std::nullopt); }));
  EXPECT_FALSE(MUST(load_catalog_overview(*m_catalog)).running_job_progress);
}

TEST_F(CatalogOverviewTest, PagesNeitherRepeatNorLoseArchives) {
  add_project();
  // 120 archives; the 50th and 51st share one created_at.
  for (int i = 0; i < 120; ++i) {
    char id[8];
    // Zero padding makes the ids sort as text in number order, which the tie check below relies
    // on.
    std::snprintf(id, sizeof id, "s%03d", i);
    // i = 49 gives 1000 - 49 = 951, the same time as the special case for 50. The tie therefore
    // falls exactly on the border between the first two pages of 50.
    add_archive(id, i == 50 ? 951 : 1000 - static_cast<std::uint64_t>(i));
  }
  std::vector<std::string> seen;
  std::optional<ArchiveCursor> cursor;
  std::vector<std::size_t> sizes;
  do {
    ArchivePage page = MUST(list_project_archives_page(*m_catalog, kProject, cursor));
    sizes.push_back(page.page_archives.size());
    for (const Snapshot& s : page.page_archives) seen.push_back(s.id);
    cursor = page.next_cursor;
  } while (cursor);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, equal ids would be neighbours, so std::unique returns the end only when no id
  // came twice.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(seen.size(), 120U);
  EXPECT_EQ(seen[49], "s050");  // the greater id of the tie ends the first page
  EXPECT_EQ(seen[50], "s049");
  // An unknown project gives an empty page, not an error.
  EXPECT_TRUE(MUST(list_project_archives_page(*m_catalog, "nobody", std::nullopt)).page_archives.empty());
}

}  // namespace
}  // namespace moor::desktop
