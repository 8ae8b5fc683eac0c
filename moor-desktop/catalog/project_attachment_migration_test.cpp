/*
 * Checks which attachment paths count as imported, and how opening a catalog turns stored project
 * documents into rows of project_attachments. The path rules are tested alone with a table of
 * cases, while the migration runs through open_desktop_catalog on a database file in a temporary
 * folder. The fixture writes and reads that file through its own short-lived connections, so it
 * sees what was committed rather than what a catalog holds in memory. The profiles are stored
 * before the first open, which makes the migration meet them as existing data.
 */
#include "moor-desktop/catalog/project_attachment_migration.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

TEST(ProjectAttachmentMigrationTest, OnlyImportedFilesUnderProjectFilesCount) {
  // Nothing is created on disk here; the cases differ in their text alone.
  const std::filesystem::path data = "/data/app";
  struct Case {
    const char* name;
    AttachmentKind kind;
    std::string path;
    std::optional<std::string> folder;
  };
  // The refusals each break one part of the expected shape. The doubled separator passes because
  // path iteration skips repeated slashes, whereas ".." stays a component of its own, so "climbs
  // out" is refused although it would lead back to the same folder.
  const Case cases[] = {
      {"imported key", AttachmentKind::SourceKey, "/data/app/project-files/project-Ab3xYz/site-ssh.key",
       "project-Ab3xYz"},
      {"imported CA", AttachmentKind::DatabaseCa, "/data/app/project-files/project-1/database-ca.pem", "project-1"},
      {"doubled separator", AttachmentKind::FtpCa, "/data/app//project-files/project-q/ftps-ca.pem", "project-q"},
      {"wrong file name for the kind", AttachmentKind::SourceKey,
       "/data/app/project-files/project-1/database-ssh.key", std::nullopt},
      {"bare prefix", AttachmentKind::SourceKey, "/data/app/project-files/project-/site-ssh.key", std::nullopt},
      {"not letters or digits", AttachmentKind::SourceKey, "/data/app/project-files/project-a_b/site-ssh.key",
       std::nullopt},
      {"one level too deep", AttachmentKind::SourceKey, "/data/app/project-files/project-a/x/site-ssh.key",
       std::nullopt},
      {"climbs out", AttachmentKind::SourceKey, "/data/app/project-files/../project-files/project-a/site-ssh.key",
       std::nullopt},
      {"elsewhere", AttachmentKind::SourceKey, "/home/me/.ssh/project-a/site-ssh.key", std::nullopt},
      {"empty", AttachmentKind::FtpCa, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attachment_folder_of(data, c.kind, c.path), c.folder);
  }
}

class MigrationOnOpenTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return m_dir / "data"; }
  // canonical() throws for a folder that does not exist, so data() must be created before the
  // first call.
  std::string files(std::string_view folder, std::string_view name) const {
    return (std::filesystem::canonical(data()) / "project-files" / folder / name).string();
  }
  // Adds or replaces one stored document without checking it, which lets a test plant malformed
  // JSON. The connection closes on return, before a catalog is opened on the same file.
  void add_profile(const std::string& id, const std::string& json) {
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadWriteCreate));
    MUST(db.execute_batch("CREATE TABLE IF NOT EXISTS profiles(id TEXT PRIMARY KEY,json TEXT NOT NULL)"));
    MUST(db.execute("INSERT OR REPLACE INTO profiles(id,json) VALUES(?1,?2)", id, json));
  }
  // Sorted by both columns, so expectations do not depend on the order in which the migration
  // inserted the rows.
  std::vector<std::tuple<std::string, std::string>> recorded() {
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadOnly));
    return MUST(db.query_all<std::tuple<std::string, std::string>>(
        "SELECT profile_id,folder FROM project_attachments ORDER BY profile_id,folder"));
  }

  testing::TempDir m_dir;
};

TEST_F(MigrationOnOpenTest, RecordsExistingProjectsOnceAndRetriesAfterAFailure) {
  std::filesystem::create_directories(data());
  add_profile("p1", R"({"id":"p1","source":{"kind":"sftp","auth":{"method":"key","private_key":")" +
                        files("project-A1", "site-ssh.key") + R"("}}})");
  // This project names three files in two folders. project-B2 holds both CA files and project-C3
  // the database key, so two rows are expected for p2, not three.
  add_profile("p2",
              R"({"id":"p2","source":{"kind":"ftps","ftp":{"ca_certificate":")" + files("project-B2", "ftps-ca.pem") +
                  R"("}},"database":{"transport":"ssh-tunnel","use_source_ssh":false,"ca_certificate":")" +
                  files("project-B2", "database-ca.pem") + R"(","ssh":{"auth":{"method":"key","private_key":")" +
                  files("project-C3", "database-ssh.key") + R"("}}}})");
  // Kind and method decide: a password SFTP project and a project that uses
  // the source's SSH for its database record nothing.
  add_profile("p3", R"({"id":"p3","source":{"kind":"sftp","auth":{"method":"password","private_key":")" +
                        files("project-D4", "site-ssh.key") +
                        R"("}},"database":{"transport":"ssh","use_source_ssh":true,)"
                        R"("ssh":{"auth":{"method":"key","private_key":")" +
                        files("project-E5", "database-ssh.key") + R"("}}}})");
  // json_extract fails on this text. It is stored after the valid projects, so the failure has to
  // undo whatever was already recorded for them.
  add_profile("broken", "{not json");

  Result<std::shared_ptr<DesktopCatalog>> failed = open_desktop_catalog(data());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
  {
    // Nothing of the schema survived: no marker, no tables, old version.
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadOnly));
    EXPECT_EQ(MUST(db.query_one<int>("SELECT count(*) FROM sqlite_master WHERE name='settings'")), 0);
    // SQLite keeps user_version in the database file and changes it transactionally, so the
    // rollback restores 0.
    EXPECT_EQ(MUST(db.query_one<int>("PRAGMA user_version")), 0);
  }

  // Repairing the document is all the retry needs. An http source names no key or certificate, so
  // this project adds no row.
  add_profile("broken", R"({"id":"broken","source":{"kind":"http"}})");
  MUST(open_desktop_catalog(data()));
  using Row = std::tuple<std::string, std::string>;
  const std::vector<Row> expected{{"p1", "project-A1"}, {"p2", "project-B2"}, {"p2", "project-C3"}};
  EXPECT_EQ(recorded(), expected);

  // Once the marker exists the migration never runs again.
  add_profile("p4", R"({"id":"p4","source":{"kind":"ftps","ftp":{"ca_certificate":")" +
                        files("project-F6", "ftps-ca.pem") + R"("}}})");
  // A second run would have added p4 with project-F6; the unchanged rows show that the marker
  // stopped it.
  MUST(open_desktop_catalog(data()));
  EXPECT_EQ(recorded(), expected);
}

}  // namespace
}  // namespace moor::desktop
