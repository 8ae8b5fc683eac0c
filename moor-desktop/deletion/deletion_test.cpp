/*
 * Checks archive deletion, retention, pins, backup policies and whole-project deletion through
 * their public functions, then looks at the rows, files and stored secrets left behind. The
 * fixture opens a catalog with start-up recovery marked as finished and two projects in it, and
 * its helpers add snapshot rows with or without a file behind them. A test that needs no file can
 * thus describe base chains with rows alone, while ownership tests write an archive whose manifest
 * may name another project than its row does. Refusals are compared by their full English text,
 * mostly followed by a check that rows, files and tombstones did not change.
 */
#include <gtest/gtest.h>

#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/records/snapshot.h"
#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/fake_clock.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/job_rows.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/deletion/archive_deletion.h"
#include "moor-desktop/deletion/project_deletion.h"
#include "moor-desktop/deletion/retention.h"
#include "moor-desktop/recovery/job_leftovers.h"

// A real catalog in a temporary data folder; archive files are real ones
// written by the snapshot step, so every deletion proves ownership from the
// archive's own manifest.

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// The project most tests act on. kOther is there to own foreign files and to hold archives that
// depend on this project's.
constexpr std::string_view kProject = "dddddddd-0000-4000-8000-000000000001";
constexpr std::string_view kOther = "eeeeeeee-0000-4000-8000-000000000002";

// Repeats one character into an id of UUID shape: 'c' gives
// "cccccccc-0000-4000-8000-000000000000". The first character of an id is therefore its letter
// again, which the retention test uses to print results as short strings.
std::string id_of(char c) { return std::string(8, c) + "-0000-4000-8000-000000000000"; }

class DeletionTest : public ::testing::Test {
 protected:
  // Both recovery marks are needed: set_archive_pinned refuses without the first, and without the
  // second delete_project refuses while apply_retention returns success without doing anything, so
  // its tests would check nothing. The site file has to exist before write_archive can take a
  // snapshot of it.
  DeletionTest() {
    m_catalog = MUST(open_desktop_catalog(m_dir / "data"));
    m_catalog->mark_recovery_inventory_loaded();
    m_catalog->mark_recovery_finished();
    m_archives = m_catalog->data_folder() / "archives";
    testing::write_file(m_site / "a.txt", "alpha");
    add_project(kProject);
    add_project(kOther);
  }

  // Runs a query that yields one value. MUST unwraps the result, so this is for statements that
  // are expected to succeed; tests of failures go through error_of.
  template <class T, class... A>
  T query(std::string_view q, const A&... args) {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) { return db.query_one<T>(q, args...); }));
  }
  // Runs a statement for its effect. The affected row count is replaced by a dummy value, so a
  // statement that matches no row still passes here.
  template <class... A>
  void sql(std::string_view statement, const A&... args) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return db.execute(statement, args...).transform([](std::int64_t) { return 0; });
    }));
  }
  // Writes through an upsert, so calling it again with the same id replaces the profile. The local
  // folder test relies on this to turn kOther from Sftp into Local.
  void add_project(std::string_view id, SourceKind kind = SourceKind::Sftp) {
    Profile p;
    p.id = std::string(id);
    p.name = "site";
    p.source.kind = kind;
    const std::string json = MUST(write_profile_json(p));
    MUST(m_catalog->with_connection([&](sql::Connection& db) { return upsert_profile_row(db, id, json); }));
  }
  // A snapshot row; with `file` the archive is written for real (owned by
  // `file_owner`, the row's project unless told otherwise).
  fs::path add_archive(const std::string& id, std::uint64_t created_at, std::optional<std::string> base = {},
                       bool pinned = false, bool file = false, std::string_view project = kProject,
                       std::optional<std::string_view> file_owner = {}) {
    fs::path path = m_archives / (id + ".tar");
    // The base goes only into the row below and is not handed to write_archive, so a dependency
    // between test archives exists in the catalog alone. Giving `file_owner` makes the manifest
    // disagree with the row, which is how the foreign files are made.
    if (file) write_archive(m_archives, id, file_owner.value_or(project));
    Snapshot s;
    s.id = id;
    s.profile_id = std::string(project);
    s.created_at = created_at;
    s.path = path.string();
    s.pinned = pinned;
    s.base_id = std::move(base);
    // created_at is stored twice, as a column for sorting and inside the JSON document. Both get
    // the same value here, because the SQL order reads the column.
    sql("INSERT INTO snapshots(id,created_at,json) VALUES(?1,?2,?3)", id, static_cast<std::int64_t>(created_at),
        MUST(encode_snapshot_json(s)));
    return path;
  }
  // Creates the folder if needed and snapshots the small site into it, with `project` and `id` as
  // the identity that a later inspection compares. It adds no catalog row, so on its own it leaves
  // an archive the catalog never recorded.
  fs::path write_archive(const fs::path& folder, std::string_view id, std::string_view project) {
    fs::create_directories(folder);
    snapshot::LocalFolderSource source(m_site);
    snapshot::SnapshotProgress progress;
    return MUST(snapshot::create_snapshot_archive(source, project, SourceKind::Sftp, folder, id, std::nullopt,
                                                  progress, source::archive_check_table()))
        .path;
  }
  // Uses the same order as the retention query, including the rowid tie-break, so expected lists
  // read newest first. It covers every project, not just kProject.
  std::vector<std::string> remaining() {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return db.query_all<std::string>("SELECT id FROM snapshots ORDER BY created_at DESC,rowid DESC");
    }));
  }
  // Success becomes an empty string, so comparing with an expected text also fails when the call
  // wrongly succeeded. Causes are part of the text, joined with ": ", as the foreign archive test
  // shows.
  std::string error_of(const Result<void>& r) { return r ? "" : r.error().chain_text(); }

  // The order of these members matters. m_site is built from m_dir, and members are destroyed in
  // reverse, so the catalog reference is dropped before the temporary folder goes. m_english is
  // set before the constructor body runs, so every text is made in English.
  testing::TempDir m_dir;
  fs::path m_site = m_dir / "site";
  fs::path m_archives;
  std::shared_ptr<DesktopCatalog> m_catalog;
  UiLanguageScope m_english{kUiEnglish};
};

// One retention run: the archives before it, the id letter passed as the new archive, and the
// letters expected afterwards. No files are written for these, so only the selection and the
// removal of rows are tested.
struct RetentionCase {
  const char* name;
  std::uint32_t keep;
  // newest first: id letter, created_at, base letter (0 none), pinned
  std::vector<std::tuple<char, std::uint64_t, char, bool>> archives;
  char added;
  std::string left;  // letters still recorded, newest first
};

// With keep 1 in the first case, 'e' stays by position and 'b' by its pin, giving "eb". In the
// second, 'c' and 'b' fill the two positions and 'c' brings in its base 'a', giving "cba". In the
// third, 'b' is deleted before 'a', so by the time 'a' is checked nothing depends on it. In the
// last, 'b' and 'a' share time 10, but 'b' is inserted later and has the higher rowid, so it takes
// the one position while 'c' stays as the new archive.
TEST_F(DeletionTest, RetentionKeepsNewestPinnedNewAndBases) {
  const std::vector<RetentionCase> cases = {
      {"pinned archive at position 3 stays",
       1,
       {{'e', 50, 0, false}, {'d', 40, 0, false}, {'c', 30, 0, false}, {'b', 20, 0, true}, {'a', 10, 0, false}},
       'e',
       "eb"},
      {"kept incremental keeps its base",
       2,
       {{'c', 30, 'a', false}, {'b', 20, 0, false}, {'a', 10, 0, false}},
       'c',
       "cba"},
      {"dropped incremental and its base go in one pass",
       1,
       {{'c', 30, 0, false}, {'b', 20, 'a', false}, {'a', 10, 0, false}},
       'c',
       "c"},
      {"new archive that is not the newest stays",
       1,
       {{'c', 30, 0, false}, {'b', 20, 0, false}, {'a', 10, 0, false}},
       'a',
       "ca"},
      {"the later of two equal times counts as newer",
       1,
       {{'b', 10, 0, false}, {'a', 10, 0, false}, {'c', 5, 0, false}},
       'c',
       "bc"},
  };
  for (const RetentionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one catalog and reuse the same letters, so rows left from the previous case
    // have to go first.
    sql("DELETE FROM snapshots");
    // Insert oldest first so the rowids follow the creation order.
    for (auto it = c.archives.rbegin(); it != c.archives.rend(); ++it) {
      auto [letter, at, base, pinned] = *it;
      add_archive(id_of(letter), at, base ? std::optional(id_of(base)) : std::nullopt, pinned);
    }
    MUST(apply_retention(*m_catalog, kProject, id_of(c.added), c.keep));
    std::string left;
    for (const std::string& id : remaining()) left += id[0];
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(DeletionTest, RetentionDeletesNothingWhenItMustNot) {
  // Keeping 'b' by position means following its base to 'z', which has no row. The error comes
  // while the keep set is built, before any deletion starts.
  add_archive(id_of('b'), 20, id_of('z'));
  add_archive(id_of('a'), 10);
  // A base that the project does not have.
  EXPECT_EQ(error_of(apply_retention(*m_catalog, kProject, id_of('b'), 1)),
            "The base of an incremental backup is missing.");
  EXPECT_EQ(error_of(apply_retention(*m_catalog, kProject, id_of('q'), 1)), "Archive not found in the backups");
  sql("DELETE FROM snapshots");
  add_archive(id_of('a'), 10);
  Snapshot partial;
  partial.id = id_of('c');
  partial.profile_id = std::string(kProject);
  partial.created_at = 30;
  partial.path = (m_archives / (partial.id + ".tar")).string();
  partial.web = WebSummary{};
  // With a count of 1 the partial archive would take the only position and 'a' would be dropped.
  // Both rows remain because a partial new archive ends the run before a keep set is made.
  partial.web->partial = true;
  sql("INSERT INTO snapshots(id,created_at,json) VALUES(?1,30,?2)", partial.id, MUST(encode_snapshot_json(partial)));
  MUST(apply_retention(*m_catalog, kProject, partial.id, 1));
  EXPECT_EQ(remaining().size(), 2U);
  // An unrecorded job archive on disk that was built on 'a' keeps 'a'.
  Job job = new_job(JobKind::Backup, std::string(kProject), std::nullopt, m_archives);
  // The link to 'a' is held only by this job and its archive file, not by a snapshot row, so the
  // keep set cannot see it. 'a' survives because archive_has_dependants reports it and the pass
  // then deletes nothing.
  job.incremental_base = id_of('a');
  job.status = JobStatus::Failed;
  MUST(m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, job); }));
  write_archive(m_archives, job.id, kProject);
  // The partial archive used the id of 'c', so its row makes way for an ordinary archive with the
  // same id.
  sql("DELETE FROM snapshots WHERE id=?1", partial.id);
  add_archive(id_of('c'), 30);
  MUST(apply_retention(*m_catalog, kProject, id_of('c'), 1));
  EXPECT_EQ(remaining(), (std::vector<std::string>{id_of('c'), id_of('a')}));
}

TEST_F(DeletionTest, RetentionWaitsForTheStartUpRecovery) {
  auto fresh = MUST(open_desktop_catalog(m_dir / "fresh"));
  // The row has no profile_id, so a run that got as far as the query would not find archive "x"
  // and would return an error. Success can only come from the early return for unfinished
  // recovery.
  MUST(fresh->with_connection([&](sql::Connection& db) -> Result<void> {
    TRY(db.execute("INSERT INTO snapshots(id,created_at,json) VALUES('x',1,'{}')"));
    return ok();
  }));
  // Nothing is even read: the unreadable row does not fail it.
  MUST(apply_retention(*fresh, kProject, "x", 1));
}

// The limits are tested just outside the range, at 0 and 10000, and at its upper end, 9999. The
// two successful saves hit the same project, so one policy row must remain, holding the second
// save's empty count.
TEST_F(DeletionTest, PoliciesAndPins) {
  EXPECT_EQ(error_of(save_backup_policy(*m_catalog, kProject, 0U, false)),
            "Enter a backup count from 1 to 9999 or leave this field empty.");
  EXPECT_EQ(error_of(save_backup_policy(*m_catalog, kProject, 10000U, false)),
            "Enter a backup count from 1 to 9999 or leave this field empty.");
  EXPECT_EQ(error_of(save_backup_policy(*m_catalog, "nobody", 3U, false)), "Project not found");
  MUST(save_backup_policy(*m_catalog, kProject, 9999U, true));
  MUST(save_backup_policy(*m_catalog, kProject, std::nullopt, true));
  auto policies = MUST(m_catalog->with_connection([](sql::Connection& db) { return list_backup_policies(db); }));
  ASSERT_EQ(policies.size(), 1U);
  EXPECT_EQ(policies.at(std::string(kProject)).keep_latest, std::nullopt);
  EXPECT_TRUE(policies.at(std::string(kProject)).incremental);

  add_archive(id_of('a'), 10);
  EXPECT_EQ(error_of(set_archive_pinned(*m_catalog, "nothing", true)), "Archive not found in the backups");
  MUST(set_archive_pinned(*m_catalog, id_of('a'), true));
  // Pinning twice must succeed: the update reports the row it matched even when the value stays
  // the same.
  MUST(set_archive_pinned(*m_catalog, id_of('a'), true));
  // The type has to be a JSON boolean. A pin stored as the text "true" would show up as "text"
  // here.
  EXPECT_EQ(query<std::string>("SELECT json_type(json,'$.pinned') FROM snapshots"), "true");

  // Keeps the operation permit until the end of the test, so each call below meets an operation in
  // progress and must refuse at once instead of waiting.
  auto held = m_catalog->operation_permit().try_take();
  EXPECT_EQ(error_of(set_archive_pinned(*m_catalog, id_of('a'), false)), "Wait for the current operation to finish");
  EXPECT_EQ(error_of(save_backup_policy(*m_catalog, kProject, 1U, false)),
            "Wait for the current operation to finish");
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, id_of('a'))), "Wait for the current operation to finish");
}

// Archive 'b' is built on 'a', so 'a' is refused until 'b' is gone. Each deletion leaves one
// tombstone, hence 2, and the project's connection is locked afterwards.
TEST_F(DeletionTest, DeletingAnArchiveProvesOwnershipAndLeavesATombstone) {
  const fs::path a = add_archive(id_of('a'), 10, {}, true, true);
  add_archive(id_of('b'), 20, id_of('a'), false, true);
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, id_of('a'))), "Another backup depends on this archive.");
  MUST(delete_archive_guarded(*m_catalog, id_of('b')));
  MUST(delete_archive_guarded(*m_catalog, id_of('a')));  // a pin does not protect from the user
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM deleted_snapshots"), 2);
  EXPECT_EQ(query<std::string>("SELECT json_type(json,'$.connection_locked') FROM profiles WHERE id=?1", kProject),
            "true");
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, id_of('a'))), "Archive not found in the backups");

  // Already gone: the row goes without an error.
  add_archive(id_of('g'), 30);
  MUST(delete_archive_guarded(*m_catalog, id_of('g')));
  EXPECT_TRUE(remaining().empty());
}

TEST_F(DeletionTest, DeletingALocalFolderProjectsArchiveLeavesItsConnectionTypeOpen) {
  add_project(kOther, SourceKind::Local);
  add_archive(id_of('c'), 10, {}, false, true, kOther);
  MUST(delete_archive_guarded(*m_catalog, id_of('c')));
  EXPECT_EQ(query<std::string>("SELECT json_type(json,'$.connection_locked') FROM profiles WHERE id=?1", kOther),
            "false");
}

// Three rows that must survive, each refused for its own reason: the manifest names another
// project, a directory sits at the archive path, and the parent folder is a link. All three rows
// staying and no tombstone show that a refusal comes before any change to the catalog.
TEST_F(DeletionTest, DeletionRefusesFilesItCannotProve) {
  const fs::path foreign = add_archive(id_of('f'), 10, {}, false, true, kProject, kOther);
  const fs::path folder = add_archive(id_of('d'), 20);
  fs::create_directories(folder);
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, id_of('f'))),
            "Could not verify which project owns archive " + foreign.string() +
                ": Archive identity does not match the catalog");
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, id_of('d'))),
            "Дорби expects a regular archive file at " + folder.string());
  // An archive folder later replaced by a link: nothing is removed through it.
  const fs::path real = m_dir / "real";
  write_archive(real, id_of('9'), kProject);
  const fs::path linked = m_dir / "linked";
  fs::create_directory_symlink(real, linked);
  Snapshot s;
  s.id = id_of('9');
  s.profile_id = std::string(kProject);
  s.path = (linked / (s.id + ".tar")).string();
  sql("INSERT INTO snapshots(id,created_at,json) VALUES(?1,5,?2)", s.id, MUST(encode_snapshot_json(s)));
  EXPECT_EQ(error_of(delete_archive_guarded(*m_catalog, s.id)),
            "The archive folder path has changed (" + linked.string() + ")");
  EXPECT_TRUE(fs::exists(real / (s.id + ".tar")));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(remaining().size(), 3U);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM deleted_snapshots"), 0);

  auto fresh = MUST(open_desktop_catalog(m_dir / "fresh"));
  // The fresh catalog has no archive 'f' at all, yet the answer is about recovery, so that check
  // comes before the lookup.
  EXPECT_EQ(error_of(delete_archive_guarded(*fresh, id_of('f'))),
            "Wait for Дорби to finish checking incomplete jobs");
}

// Splits a deletion into its two steps to change the file in between. The replacement has the
// right name and a matching manifest, so only the device and inode held in the identity can tell
// it from the inspected file.
TEST_F(DeletionTest, AFileSwappedAfterInspectionIsNotRemoved) {
  const fs::path path = add_archive(id_of('a'), 10, {}, false, true);
  auto identity = MUST(inspect_archive_before_delete(path, id_of('a'), kProject));
  ASSERT_TRUE(identity);
  fs::rename(path, m_dir / "moved.tar");
  write_archive(m_archives, id_of('a'), kProject);  // same name, another file
  auto removed = m_catalog->with_connection(
      [&](sql::Connection& db) { return commit_archive_removal(db, id_of('a'), path, identity); });
  EXPECT_EQ(error_of(removed), "Could not verify which project owns archive " + path.string());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(remaining().size(), 1U);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM deleted_snapshots"), 0);
}

TEST_F(DeletionTest, DeletingAProjectRemovesArchivesSecretsAndRows) {
  platform::fake::MemoryCredentialStore store;
  store.put({"app.quillmoor.desktop.sftp", std::string(kProject) + "/x"}, "pw");
  // This entry uses the bare project id as its account and has no profile_credentials row, unlike
  // the one above. The empty store at the end shows that both kinds are removed.
  store.put({"app.quillmoor.desktop.sftp", std::string(kProject)}, "old");
  sql("INSERT INTO profile_credentials(profile_id,service,account) VALUES(?1,'app.quillmoor.desktop.sftp',?2)",
      kProject, std::string(kProject) + "/x");
  sql("INSERT INTO backup_policies(profile_id,keep_latest,incremental) VALUES(?1,3,0)", kProject);
  // A chain in which 'c' needs 'b' and 'b' needs 'a'. Newest first, each archive is deleted before
  // the one it is built on.
  const fs::path a = add_archive(id_of('a'), 10, {}, false, true);
  const fs::path b = add_archive(id_of('b'), 20, id_of('a'), false, true);
  const fs::path c = add_archive(id_of('c'), 30, id_of('b'), false, true);
  // A backup job whose archive was written but never recorded.
  Job job = new_job(JobKind::Backup, std::string(kProject), std::nullopt, m_archives);
  job.status = JobStatus::Interrupted;
  MUST(m_catalog->with_connection([&](sql::Connection& db) { return save_job(db, job); }));
  const fs::path unrecorded = write_archive(m_archives, job.id, kProject);
  fs::create_directories(http_checkpoint_path(m_catalog->data_folder(), kProject));

  MUST(delete_project(*m_catalog, store, kProject));
  for (const fs::path& p : {a, b, c, unrecorded}) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_FALSE(fs::exists(http_checkpoint_path(m_catalog->data_folder(), kProject)));
  // Three recorded archives and the unrecorded job archive make 4, so an archive without a
  // snapshot row gets a tombstone too.
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM deleted_snapshots"), 4);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM deleted_profiles WHERE id=?1", kProject), 1);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM profiles WHERE id=?1", kProject), 0);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM backup_policies"), 0);
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM profile_credentials"), 0);
  EXPECT_TRUE(store.entries().empty());
  EXPECT_EQ(error_of(delete_project(*m_catalog, store, kProject)), "Project not found");
}

TEST_F(DeletionTest, AProjectOthersDependOnStays) {
  platform::fake::MemoryCredentialStore store;
  add_archive(id_of('a'), 10, {}, false, true);
  add_archive(id_of('b'), 20, {}, false, true);
  add_archive(id_of('7'), 30, id_of('a'), false, true, kOther);
  // The first pass deletes 'b' and defers 'a', which the other project's '7' needs. The second
  // pass holds only 'a' and deletes nothing, which ends in this error. 'b' stays deleted, and the
  // project's row is still there for another try.
  EXPECT_EQ(error_of(delete_project(*m_catalog, store, kProject)), "Another backup depends on this archive.");
  EXPECT_EQ(remaining(), (std::vector<std::string>{id_of('7'), id_of('a')}));
  EXPECT_EQ(query<std::int64_t>("SELECT count(*) FROM profiles WHERE id=?1", kProject), 1);
  // One foreign file among its archives stops it before anything is deleted.
  add_archive(id_of('8'), 40, {}, false, true, kProject, kOther);
  auto failed = delete_project(*m_catalog, store, kProject);
  // The text starts with the ownership failure and not with the count of deleted backups, so it
  // comes from the check of all files and not from the deletion passes.
  EXPECT_TRUE(error_of(failed).starts_with("Could not verify which project owns archive"));
  EXPECT_EQ(remaining().size(), 3U);
}

}  // namespace
}  // namespace moor::desktop
