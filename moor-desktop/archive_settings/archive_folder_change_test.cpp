/*
 * Runs change_archive_folder against a catalog opened in a temporary folder, and reads the setting
 * back through archive_folder. A refusal is thus checked twice: by its text and by the folder that
 * stays in use. Holding the operation permit by hand plays the part of a running operation, and a
 * project row written straight into the catalog gives the change a source folder to keep out of.
 */
#include "moor-desktop/archive_settings/archive_folder_change.h"

#include <gtest/gtest.h>

#include <fstream>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/archive_settings/archive_folder.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

class ArchiveFolderChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  // Reads the setting in a catalog call of its own, so the tests see what was stored and not what
  // the change reported.
  fs::path folder_in_use() {
    return MUST(m_catalog->with_connection(
        [&](sql::Connection& db) { return archive_folder(db, m_catalog->data_folder()); }));
  }

  testing::TempDir m_dir;
  // Fixes the language, as the refusals are compared with English texts.
  UiLanguageScope m_english{kUiEnglish};
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(ArchiveFolderChangeTest, ChangesToAFolderAndBackToTheDefault) {
  fs::create_directories(m_dir / "backups");
  ASSERT_TRUE(change_archive_folder(*m_catalog, m_dir / "backups").has_value());
  // The stored path is the resolved one, so the expected path must be made canonical too: the
  // temporary folder may itself lie behind a link.
  EXPECT_EQ(folder_in_use(), fs::canonical(m_dir / "backups"));
  ASSERT_TRUE(change_archive_folder(*m_catalog, std::nullopt).has_value());
  EXPECT_EQ(folder_in_use(), default_archive_folder(m_catalog->data_folder()));
}

TEST_F(ArchiveFolderChangeTest, RefusesWhileAnotherOperationHoldsThePermitAndChangesNothing) {
  fs::create_directories(m_dir / "backups");
  // While busy is alive, try_take inside the change comes back empty.
  std::optional<OperationPermit::Held> busy = m_catalog->operation_permit().try_take();
  Result<void> refused = change_archive_folder(*m_catalog, m_dir / "backups");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "You can change the archive folder when the current operation finishes");
  EXPECT_EQ(folder_in_use(), default_archive_folder(m_catalog->data_folder()));
  busy.reset();
  EXPECT_TRUE(change_archive_folder(*m_catalog, m_dir / "backups").has_value()) << "the permit is given back";
}

TEST_F(ArchiveFolderChangeTest, KeepsTheFolderOutOfLocalProjectsAndRefusesAFile) {
  // The folder exists, so the refusal comes from its place below site and not from a missing
  // folder.
  fs::create_directories(m_dir / "site/archives");
  Profile local;
  local.id = "p1";
  local.name = "Old site";
  local.source.kind = SourceKind::Local;
  local.source.root = (m_dir / "site").string();
  // change_archive_folder learns of source folders through the profile rows; without this one,
  // site/archives would be an ordinary folder.
  ASSERT_TRUE(m_catalog
                  ->with_connection([&](sql::Connection& db) -> Result<void> {
                    return upsert_profile_row(db, local.id, TRY(write_profile_json(local)));
                  })
                  .has_value());
  Result<void> inside = change_archive_folder(*m_catalog, m_dir / "site/archives");
  ASSERT_FALSE(inside.has_value());
  EXPECT_EQ(inside.error().text(), "Choose an archive folder outside the site's source folder");

  std::ofstream(m_dir / "plain-file") << "x";
  Result<void> file = change_archive_folder(*m_catalog, m_dir / "plain-file");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(), "Choose an archive folder");
  // Checked once after both refusals: neither of them replaced the default.
  EXPECT_EQ(folder_in_use(), default_archive_folder(m_catalog->data_folder()));
}

}  // namespace
}  // namespace moor::desktop
