/*
 * Drives the program's window through whole user tasks on a data folder seeded beforehand, and
 * checks the window, its state and the files on disk. SetUp writes the archives, closes the seed
 * and stores the language; only then does a test open a Journey on that folder. Steps click or
 * type into widgets found by name, then wait for a notice or a state change before the next step,
 * because the work does not end with the click. ArchiveJourney runs once per language, while
 * RetentionJourney runs in English against an SSH server.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include <fstream>

#include "moor-core/testing/small_volume.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/archive_catalog_seed.h"
#include "quillmoor/journey/journey.h"

// A user works with the archives of a catalog holding two projects whose
// archives the snapshot writer made: pages, pins, verifies, restores into a
// folder chosen in the file dialog, deletes, sets retention and a schedule,
// and changes the archive folder; the refusals are shown and change nothing.
namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

const std::string& kShop = testing::kShopId;

// Reads the whole file as raw bytes, so archives and binary files compare exactly. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes one byte of a file's content inside the archive.
void tamper(const fs::path& archive, std::string_view content) {
  std::string bytes = read_file(archive);
  // The content must lie in the archive uncompressed to be found. A miss ends only this function,
  // but the fatal failure it records keeps the test body from running.
  const std::size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // Flips the case bit of the second byte, so "<h1>" becomes "<H1>". The length stays the same,
  // and only a check of the content can notice the change.
  bytes[at + 1] ^= 0x20;
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

class ArchiveJourney : public ::testing::TestWithParam<moor::UiLanguage> {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from its own freshly
  // seeded folder and sees no pins, deletions or settings of another.
  void SetUp() override {
    testing::ArchiveCatalogSeed seed(data(), m_dir / "site");
    m_made = seed.add_shop_and_blog(1700000000);
    // The later refusal to delete the base rests on this link from the incremental archive to it.
    ASSERT_TRUE(m_made.incremental.base_id);
    // Written outside the data folder and not recorded in the catalog, so it can only be reached
    // through the file dialog.
    m_tampered = seed.write_unrecorded_archive(kShop, m_dir / "loose");
    tamper(m_tampered, "<h1>shop</h1>");
    seed.close();
    store_language(data(), GetParam());
  }

  fs::path data() const { return m_dir / "data"; }
  // Newest first.
  const moor::Snapshot& shop(std::size_t i) const { return m_made.later[m_made.later.size() - 1 - i]; }

  // Waits for the exact text. A state without a notice compares unequal, so it just keeps the wait
  // going.
  bool notice_is(Journey& j, const std::string& text) {
    return j.wait_until([&] { return j.state().notice == text; }, "notice " + text);
  }
  // Waits until the archive is on the page in the state. A missing page or a pending load counts
  // as not yet, so a page from before the last click is not taken for the new one.
  bool page_holds(Journey& j, const std::string& id) {
    return j.wait_until(
        [&] {
          const auto& page = j.state().project_page.archive_page;
          if (!page || j.state().project_page.page_load_pending) return false;
          for (const moor::Snapshot& s : page->page_archives)
            if (s.id == id) return true;
          return false;
        },
        "archive " + id + " on the page");
  }
  // Presses the named button from the keyboard, as a user tabbing to it.
  bool press(Journey& j, std::string_view name) {
    // The lambda stores the widget it found here, so after a successful wait the pointer is set
    // and the widget was enabled. A disabled control is waited for, not pressed.
    QWidget* target = nullptr;
    if (!j.wait_until([&] { return (target = j.find(name)) && target->isEnabled(); }, std::string(name)))
      return false;
    // The focus comes first, as the key is meant for the focused control; Space then activates a
    // Qt button.
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key_Space);
    return true;
  }

  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  testing::ShopArchives m_made;
  fs::path m_tampered;
};

TEST_P(ArchiveJourney, ProjectPageArchivesAndTabs) {
  // The expected texts are looked up in this thread's language, so it must match the one SetUp
  // stored for the window.
  moor::UiLanguageScope scope(GetParam());
  Journey j("archives", data());
  ASSERT_TRUE(j.wait_until_idle());
  EXPECT_TRUE(j.shows_text("shop"));
  EXPECT_TRUE(j.shows_text("SSH / SFTP"));
  j.screenshot("project-list");

  // Open the project and page through its 52 archives.
  ASSERT_TRUE(j.click("project-link-" + kShop));
  ASSERT_TRUE(page_holds(j, shop(0).id));
  j.screenshot("backups");
  ASSERT_TRUE(j.click("earlier-backups"));
  // The base belongs to the oldest archives, so finding it proves that the paging moved on.
  ASSERT_TRUE(page_holds(j, m_made.base.id));
  EXPECT_TRUE(j.shows_text(moor::texts::kIncremental.str(), true));
  j.screenshot("backups-earlier");
  // Back to the first page, as the buttons of the newest archives used next are on it.
  ASSERT_TRUE(j.click("latest-backups"));
  ASSERT_TRUE(page_holds(j, shop(0).id));

  // Pin the newest.
  ASSERT_TRUE(j.click("pin-" + shop(0).id));
  // The newest archive is the first on the page, so its pin shows in front(). The checks before it
  // keep front() from being called on a missing or empty page.
  ASSERT_TRUE(j.wait_until(
      [&] {
        return j.state().project_page.archive_page && !j.state().project_page.archive_page->page_archives.empty() &&
               j.state().project_page.archive_page->page_archives.front().pinned;
      },
      "the pin"));
  ASSERT_TRUE(j.wait_for("pin-" + shop(0).id));
  EXPECT_TRUE(j.shows_text(moor::texts::kUnpin.str()));

  // Verify: no password needed, so the report comes straight away.
  ASSERT_TRUE(j.click("verify-" + shop(0).id));
  ASSERT_TRUE(j.wait_until([&] { return j.state().project_page.archive_report.has_value(); }, "the verify report"));
  EXPECT_TRUE(j.shows_text(moor::texts::kArchiveVerified.str()));
  j.screenshot("verify-report");
  // The report takes the place of the page's body, so it has to be closed before the archive
  // buttons can be clicked again.
  ASSERT_TRUE(j.click("report-close"));

  // Restore into a folder chosen in the dialog; the files equal the source.
  fs::create_directories(m_dir / "restore-here");
  ASSERT_TRUE(j.click("restore-" + shop(1).id));
  ASSERT_TRUE(j.choose_in_file_dialog(m_dir / "restore-here", "restore-folder-dialog"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().project_page.archive_dialog.has_value(); }, "the restore dialog"));
  j.screenshot("restore-dialog");
  ASSERT_TRUE(j.click("archive-run"));
  // A report alone is not enough here: only one that carries a restored folder gives the path read
  // below.
  ASSERT_TRUE(j.wait_until(
      [&] { return j.state().project_page.archive_report && j.state().project_page.archive_report->restored; },
      "the restore report"));
  const fs::path restored = *j.state().project_page.archive_report->restored;
  // The restore makes a folder of its own inside the chosen one. The chosen path is made canonical
  // because the temporary folder may be reached through a symbolic link.
  EXPECT_EQ(restored.parent_path(), fs::canonical(m_dir / "restore-here"));
  EXPECT_EQ(read_file(restored / "index.html"), read_file(m_dir / "site/index.html"));
  EXPECT_EQ(read_file(restored / "large.bin"), read_file(m_dir / "site/large.bin"));
  j.screenshot("restore-report");
  ASSERT_TRUE(j.click("report-close"));

  // Delete an unpinned archive after confirming: the file and the row go.
  const moor::Snapshot doomed = shop(2);
  ASSERT_TRUE(j.click("delete-" + doomed.id));
  ASSERT_TRUE(j.wait_for("delete-confirm"));
  j.screenshot("delete-archive-confirmation");
  ASSERT_TRUE(j.click("delete-confirm"));
  ASSERT_TRUE(notice_is(j, moor::texts::kArchiveDeleted.str()));
  EXPECT_FALSE(fs::exists(doomed.path));
  ASSERT_TRUE(j.wait_until_idle());
  // The count covers both projects: the shop's 52 less the deleted one, plus the blog's single
  // archive.
  EXPECT_EQ(j.state().overview->archive_count, 52U);

  // The base of an incremental chain is refused and stays.
  ASSERT_TRUE(j.click("earlier-backups"));
  ASSERT_TRUE(page_holds(j, m_made.base.id));
  // The confirmation still opens for the base; the refusal comes only after confirming.
  ASSERT_TRUE(press(j, "delete-" + m_made.base.id));
  ASSERT_TRUE(j.click("delete-confirm"));
  ASSERT_TRUE(notice_is(j, moor::texts::kAnotherBackupDependsOnThisArchive.str()));
  EXPECT_TRUE(fs::exists(m_made.base.path));
  j.screenshot("delete-base-refused");

  // Retention: 0 and 10000 are refused in words, 2 is saved.
  ASSERT_TRUE(j.click("tab-3"));
  // The values just outside the allowed range of 1 to 9999. After each one the project must still
  // have no saved policy.
  for (const char* refused : {"0", "10000"}) {
    ASSERT_TRUE(j.retype("keep-latest", refused));
    ASSERT_TRUE(j.click("save-policy"));
    ASSERT_TRUE(notice_is(j, moor::texts::kEnterBackupCountFrom1To9999Or.str()));
    EXPECT_FALSE(j.state().overview->policies.contains(kShop));
  }
  ASSERT_TRUE(j.retype("keep-latest", "2"));
  ASSERT_TRUE(j.click("save-policy"));
  ASSERT_TRUE(notice_is(j, moor::texts::kStorageSettingsSaved.str()));
  EXPECT_EQ(j.state().overview->policies.at(kShop).keep_latest, 2U);
  j.screenshot("management");

  // A schedule every 3 days at 05:30.
  ASSERT_TRUE(j.click("tab-2"));
  ASSERT_TRUE(j.click("schedule-enabled"));
  // The field for the days is awaited because it belongs to the schedule that the click before
  // switched on.
  ASSERT_TRUE(j.wait_for("schedule-days"));
  ASSERT_TRUE(j.retype("schedule-days", "3"));
  ASSERT_TRUE(j.retype("schedule-time", "05:30"));
  ASSERT_TRUE(j.click("save-schedule"));
  ASSERT_TRUE(notice_is(j, moor::texts::kScheduleSaved.str()));
  ASSERT_TRUE(j.wait_for("next-run"));
  EXPECT_EQ(j.state().overview->schedules.at(kShop).every_days, 3);
  j.screenshot("schedule");

  // The Options tab and the project's delete confirmation, left unconfirmed.
  ASSERT_TRUE(j.click("tab-1"));
  ASSERT_TRUE(j.wait_for("delete-project"));
  j.screenshot("options");
  ASSERT_TRUE(j.click("delete-project"));
  ASSERT_TRUE(j.wait_for("delete-confirm"));
  j.screenshot("delete-project-confirmation");
  ASSERT_TRUE(j.click("delete-cancel"));
  // The confirmation stands in place of the page, so the return of its first tab shows that
  // cancelling led back to the project.
  ASSERT_TRUE(j.wait_for("tab-0"));
}

// Deleting a project from its Options tab: the editor goes with it, so
// nothing is left to save it back.
TEST_P(ArchiveJourney, DeletingAProjectClosesItsEditor) {
  moor::UiLanguageScope scope(GetParam());
  Journey j("delete-project", data());
  ASSERT_TRUE(j.wait_until_idle());
  // The blog is deleted and the shop stays, which leaves exactly one of the two seeded projects to
  // wait for.
  ASSERT_TRUE(j.click("project-link-" + testing::kBlogId));
  ASSERT_TRUE(j.click("tab-1"));
  ASSERT_TRUE(j.wait_for("editor-save"));
  ASSERT_TRUE(j.click("delete-project"));
  ASSERT_TRUE(j.wait_for("delete-confirm"));
  j.screenshot("confirmation");
  ASSERT_TRUE(j.click("delete-confirm"));
  ASSERT_TRUE(notice_is(j, moor::texts::kProjectAndItsArchivesDeleted.str()));
  ASSERT_TRUE(j.wait_until_idle());
  // The notice may come before the overview is read again, so the project count is awaited
  // separately.
  ASSERT_TRUE(j.wait_until([&] { return j.state().overview->projects.size() == 1; }, "the project to go"));

  EXPECT_EQ(j.state().screen.kind, ScreenKind::Projects);
  EXPECT_FALSE(j.state().editing.editor);
  EXPECT_FALSE(j.find("editor-save")) << "the deleted project's editor stays open";
  // The shop's link is awaited first. Without that, the blog's link could be missing merely
  // because the list had not been drawn yet.
  ASSERT_TRUE(j.wait_for("project-link-" + kShop));
  EXPECT_FALSE(j.find("project-link-" + testing::kBlogId));
  EXPECT_TRUE(j.shows_text(moor::texts::kProjectAndItsArchivesDeleted.str()));
  j.screenshot("deleted");
}

TEST_P(ArchiveJourney, SettingsArchiveFolderAndLooseArchives) {
  moor::UiLanguageScope scope(GetParam());
  Journey j("settings", data());
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.click("nav-settings"));
  ASSERT_TRUE(j.wait_for("choose-folder"));
  j.screenshot("settings");

  // A new archive folder, and back to the default.
  fs::create_directories(m_dir / "new-archives");
  ASSERT_TRUE(j.click("choose-folder"));
  ASSERT_TRUE(j.choose_in_file_dialog(m_dir / "new-archives", "archive-folder-dialog"));
  ASSERT_TRUE(notice_is(j, moor::texts::kArchiveFolderSaved.str()));
  ASSERT_TRUE(j.wait_until_idle());
  // The saved folder is the canonical path, so the expected one is resolved the same way.
  EXPECT_EQ(j.state().overview->archive_folder, fs::canonical(m_dir / "new-archives").string());
  ASSERT_TRUE(j.wait_for("use-default"));
  j.screenshot("settings-chosen-folder");
  ASSERT_TRUE(j.click("use-default"));
  // The refusal below is checked against this state: the default folder must still be in use
  // afterwards.
  ASSERT_TRUE(j.wait_until([&] { return j.state().overview->archive_folder_is_default; }, "the default folder"));

  // A folder nobody can write to is refused and changes nothing.
  moor::testing::SmallVolume volume(std::uint64_t{64} << 20);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  volume.make_read_only();
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.click("choose-folder"));
  ASSERT_TRUE(j.choose_in_file_dialog(volume.path()));
  // Only the opening words are compared, which leaves the rest of the message free. The error flag
  // must be set as well.
  ASSERT_TRUE(j.wait_until(
      [&] {
        return j.state().notice_is_error && j.state().notice &&
               j.state().notice->starts_with(moor::texts::kCannotWriteToArchiveFolder.str());
      },
      "the write refusal"))
      << j.state().notice.value_or("-") << " default " << j.state().overview->archive_folder_is_default;
  EXPECT_TRUE(j.state().overview->archive_folder_is_default);
  j.screenshot("archive-folder-refused");

  // A tampered archive that the catalog does not know fails its check.
  ASSERT_TRUE(j.click("open-verify"));
  ASSERT_TRUE(j.choose_in_file_dialog(m_tampered, "open-archive-dialog"));
  // The notice has to name the damaged file inside the archive, not just say that the check
  // failed.
  ASSERT_TRUE(j.wait_until(
      [&] {
        return j.state().notice_is_error && j.state().notice &&
               j.state().notice->find("index.html") != std::string::npos;
      },
      "the integrity failure"));
  EXPECT_FALSE(j.state().project_page.archive_report);
  j.screenshot("tampered-archive");
  // The failed check leaves its dialog open for another try.
  ASSERT_TRUE(j.click("archive-cancel"));

  // Restoring asks for the archive, then the folder, then shows the dialog.
  ASSERT_TRUE(j.click("open-restore"));
  ASSERT_TRUE(j.choose_in_file_dialog(m_made.base.path));
  // The folder must exist before the second dialog can choose it.
  fs::create_directories(m_dir / "restore-here");
  ASSERT_TRUE(j.choose_in_file_dialog(m_dir / "restore-here"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().project_page.archive_dialog.has_value(); }, "the restore dialog"));
  j.screenshot("open-and-restore-dialog");
  ASSERT_TRUE(j.click("archive-cancel"));
}

// The shop is an SFTP project on a real OpenSSH server on loopback, so the
// window can back it up; retention then prunes its older unpinned archives.
class RetentionJourney : public moor::testing::SshdSuite<> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path root = sshd().data_dir() / "www";
    moor::testing::write_file(root / "index.html", "<h1>shop</h1>");
    // The seed gives this source to the shop project, so its new backup reads the page written
    // above from the server.
    const moor::SourceConfig sftp = moor::testing::sftp_source_of(sshd(), root.string());
    testing::ArchiveCatalogSeed seed(m_dir / "data", m_dir / "site");
    m_made = seed.add_shop_and_blog(1700000000, sftp);
    seed.close();
    // English is fixed because the test compares the backup notice with a literal English text.
    store_language(m_dir / "data", moor::kUiEnglish);
  }

  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  testing::ShopArchives m_made;
};

TEST_F(RetentionJourney, KeepingTwoPrunesOlderUnpinnedArchivesAfterTheNextBackup) {
  moor::UiLanguageScope scope(moor::kUiEnglish);
  Journey j("retention", m_dir / "data");
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.click("project-link-" + kShop));
  const moor::Snapshot& newest = m_made.later.back();
  // Ten archives are newer than this one, so keeping two would remove it if it were not pinned.
  const moor::Snapshot& pinned = m_made.later[m_made.later.size() - 11];
  ASSERT_TRUE(j.wait_until(
      [&] { return j.state().project_page.archive_page && !j.state().project_page.page_load_pending; }, "the page"));
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.click("pin-" + pinned.id));
  // This archive is not first on its page, so the wait looks at the window itself: the button is
  // there, the label to unpin is shown and no operation is running.
  ASSERT_TRUE(j.wait_until(
      [&] {
        return j.state().overview && !j.state().operation_label && j.find("pin-" + pinned.id) &&
               j.shows_text(moor::texts::kUnpin.str());
      },
      "the pin"));

  ASSERT_TRUE(j.click("tab-3"));
  QWidget* keep = j.wait_for("keep-latest");
  ASSERT_TRUE(keep);
  QTest::keyClicks(keep, "2");
  ASSERT_TRUE(j.click("save-policy"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().notice == moor::texts::kStorageSettingsSaved.str(); }, "saved"));

  // The button is also there while the management tab is open, so the test need not go back to the
  // archives.
  ASSERT_TRUE(j.click("create-backup-" + kShop));
  ASSERT_TRUE(j.click("confirm-backup"));
  // The missing job alone would not do, as it is also missing before the backup starts; the notice
  // marks the end.
  ASSERT_TRUE(j.wait_until(
      [&] { return !j.state().running_job && j.state().notice && j.state().notice->starts_with("Backup saved"); },
      "the backup"))
      << j.state().notice.value_or("");
  ASSERT_TRUE(j.wait_until_idle());
  j.screenshot("after-backup");

  // The new backup takes the first of the two kept places and the former newest the second. The
  // pinned one survives outside that count.
  EXPECT_TRUE(fs::exists(newest.path)) << "second newest by position";
  EXPECT_TRUE(fs::exists(pinned.path)) << "pinned";
  EXPECT_FALSE(fs::exists(m_made.later.front().path));
  // The incremental archive and its base both go. Deleting the base by hand is refused while the
  // incremental one exists, but here neither is kept.
  EXPECT_FALSE(fs::exists(m_made.incremental.path));
  EXPECT_FALSE(fs::exists(m_made.base.path));
  EXPECT_EQ(j.state().overview->archive_count, 4U) << "the new one, the newest, the pinned one and the blog's";
}

// Only the TEST_P tests of ArchiveJourney are multiplied by language; the retention test is a
// TEST_F and runs once.
INSTANTIATE_TEST_SUITE_P(Languages, ArchiveJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey
