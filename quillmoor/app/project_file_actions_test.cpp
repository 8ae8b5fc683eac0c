// A project saved from the editor goes out to a project file and comes back
// as a new project, through the real update loop, catalog and project-file
// service, with the in-memory credential store; no window.

#include "quillmoor/app/project_file_actions.h"

#include <gtest/gtest.h>

#include "moor-core/texts/project_texts.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/editor_state.h"
#include "quillmoor/app/view_editor.h"

namespace quillmoor {
namespace {

// Drives the whole flow by sending messages and stepping the loop by hand, so each test can look
// at the state and the pending commands between steps. Native dialogs never open: a test answers
// them itself with FileDialogClosed.
class ProjectFileActionsTest : public ::testing::Test {
 protected:
  // Start-up work is drained first, so that pending commands seen later come from the test's own
  // messages.
  void SetUp() override {
    m_loop.run_until_idle();
    state().ui_language = moor::kUiEnglish;
  }
  AppState& state() { return m_loop.state(); }
  void send(Message m) { m_loop.dispatch(std::move(m)); }
  std::string stored_password(const std::string& id) {
    auto account = state().catalog->with_connection([&](moor::desktop::sql::Connection& db) {
      return moor::desktop::find_credential_account(db, moor::desktop::kFtpCredentialService, id);
    });
    if (!account || !*account) return "<none>";
    auto secret = m_loop.credential_store->read({std::string(moor::desktop::kFtpCredentialService), **account});
    return secret && *secret ? std::string((*secret)->view()) : "<none>";
  }

  // Saves an FTP project through the editor; its id, with its page shown.
  std::string save_ftp_project() {
    // Uses EXPECT, since ASSERT cannot be used in a function that returns a value. Callers that
    // need the id assert that it is not empty.
    send(msg::NewProject{});
    send(msg::EditorText{Field::Name, "Files"});
    send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Ftp}});
    send(msg::EditorText{Field::Host, "ftp.example.com"});
    send(msg::EditorText{Field::Username, "ann"});
    send(msg::EditorText{Field::Root, "/srv"});
    send(msg::EditorText{Field::Password, "ftp-secret"});
    send(msg::EditorToggle{Toggle::FtpAllowInsecure, true});
    send(msg::SaveProject{});
    m_loop.step();
    EXPECT_EQ(state().notice, moor::texts::kProjectSaved.str());
    m_loop.run_until_idle();
    // Saving moves the screen to the new project's page, so the id is taken from there.
    return state().screen.project_id;
  }

  // Declared before the loop, which builds its data path from it; it is also destroyed after the
  // loop.
  moor::testing::TempDir m_dir;
  testing::AppLoop m_loop{m_dir / "data"};
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};

// Covers the refusals as well as the round trip: a password that is too short, a differing repeat,
// then a wrong password on import. Each must leave the dialog usable for the next attempt.
TEST_F(ProjectFileActionsTest, ExportedProjectComesBackUnderANewId) {
  const std::string original = save_ftp_project();
  ASSERT_FALSE(original.empty());

  send(msg::ExportProject{original});
  ASSERT_TRUE(state().editing.project_file_dialog);
  // Both fields match here, so only the length, 11 against the minimum of 12, can be the reason
  // for the refusal.
  send(msg::ProjectFilePasswordChanged{"elevenchars"});
  send(msg::ProjectFilePasswordRepeatChanged{"elevenchars"});
  send(msg::SubmitProjectFile{});
  EXPECT_TRUE(m_loop.pending.empty()) << "11 characters open no save dialog";
  const std::string cyrillic = "двенадцатьбу";  // 12 letters, 24 bytes
  send(msg::ProjectFilePasswordChanged{cyrillic});
  // Now the length is enough and only the extra letter in the repeat stands in the way.
  send(msg::ProjectFilePasswordRepeatChanged{cyrillic + "x"});
  send(msg::SubmitProjectFile{});
  EXPECT_TRUE(m_loop.pending.empty()) << "a different repeat opens no save dialog";
  send(msg::ProjectFilePasswordRepeatChanged{cyrillic});
  send(msg::SubmitProjectFile{});
  ASSERT_TRUE(m_loop.pending.has<command::OpenNativeDialog>());
  EXPECT_TRUE(state().file_dialog_open);

  const std::filesystem::path file = m_dir / "files.moor";
  // Stands in for the user choosing a destination; this is what starts the export.
  send(msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::ProjectFileExport), file.string()});
  EXPECT_FALSE(state().file_dialog_open);
  m_loop.step();
  EXPECT_EQ(state().notice, moor::texts::kEncryptedProjectFileSaved.str());
  EXPECT_FALSE(state().editing.project_file_dialog);
  ASSERT_TRUE(std::filesystem::is_regular_file(file));

  // An import needs no earlier request: the chosen file alone opens the password dialog.
  send(msg::FileDialogClosed{FileDialogRequest::of(FileDialogKind::ProjectFileImport), file.string()});
  ASSERT_TRUE(state().editing.project_file_dialog);
  send(msg::ProjectFilePasswordChanged{"wrong password"});
  send(msg::SubmitProjectFile{});
  m_loop.step();
  EXPECT_TRUE(state().notice_is_error);
  EXPECT_TRUE(state().editing.project_file_dialog) << "the dialog stays for another try";
  // The failed import started a catalog refresh; it has to finish before the next submit, which is
  // refused while the window may not act.
  m_loop.run_until_idle();
  send(msg::ProjectFilePasswordChanged{cyrillic});
  send(msg::SubmitProjectFile{});
  m_loop.step();
  EXPECT_EQ(state().notice, moor::texts::kProjectImported.str());
  const std::string imported = state().screen.project_id;
  EXPECT_NE(imported, original);
  m_loop.run_until_idle();
  // The import only asks for a refresh, so the list shows both projects once the loop has run
  // idle.
  ASSERT_EQ(state().overview->projects.size(), 2U);
  // The secret travelled inside the file and was stored under the new id, without disturbing the
  // original's.
  EXPECT_EQ(stored_password(imported), "ftp-secret");
  EXPECT_EQ(stored_password(original), "ftp-secret");
}

// The earlier notice is set by hand, so its absence after ExportProject shows that opening the
// dialog cleared it.
TEST_F(ProjectFileActionsTest, ExportDialogClearsTheNoticeEnterSubmitsAndNavigationClosesIt) {
  const std::string id = save_ftp_project();
  ASSERT_FALSE(id.empty());
  set_notice(state(), "an earlier notice", true);
  send(msg::ExportProject{id});
  ASSERT_TRUE(state().editing.project_file_dialog);
  EXPECT_FALSE(state().notice);
  EXPECT_TRUE(m_loop.pending.has<command::ScrollToTop>());

  // Enter in either password input submits only a valid form.
  auto enter_of = [&](std::string_view input) {
    moor::UiLanguageScope scope(state().ui_language);
    const Element dialog = view_project_file_dialog(state());
    const Element* e = dialog.find(input);
    // An input that is not found yields Tick, a message that fails both kinds of check below, so a
    // renamed input cannot pass unnoticed.
    return e ? e->on_press : std::optional<Message>(msg::Tick{});
  };
  // Exactly 12 characters, counting the space: the shortest password an export takes.
  send(msg::ProjectFilePasswordChanged{"twelve chars"});
  EXPECT_FALSE(enter_of("project-file-password")) << "the repeat is missing";
  send(msg::ProjectFilePasswordRepeatChanged{"twelve chars"});
  for (std::string_view input : {"project-file-password", "project-file-repeat"}) {
    SCOPED_TRACE(input);
    const std::optional<Message> enter = enter_of(input);
    EXPECT_TRUE(enter && holds_message<msg::SubmitProjectFile>(*enter));
  }

  // Nothing was submitted, so it is the navigation alone that drops the dialog and the passwords
  // in it.
  send(msg::Navigate{Screen{ScreenKind::Tasks, {}}});
  EXPECT_EQ(state().screen.kind, ScreenKind::Tasks);
  EXPECT_FALSE(state().editing.project_file_dialog) << "the password dialog stays behind";
}

// Two cases share one saved project: first an editor open when a backup starts, then a notice
// showing when a new project is begun.
TEST_F(ProjectFileActionsTest, StartingABackupClosesTheEditorAndANewProjectClearsTheNotice) {
  const std::string id = save_ftp_project();
  ASSERT_FALSE(id.empty());
  // The Options tab shows the project in an editor, which gives the backup something to close.
  send(msg::SelectProjectTab{ProjectTab::Options});
  ASSERT_TRUE(state().editing.editor);
  // The backup is first requested and then confirmed, as through the confirmation dialog.
  send(msg::RequestBackup{id});
  send(msg::StartBackup{id});
  EXPECT_EQ(state().screen.kind, ScreenKind::Tasks);
  EXPECT_FALSE(state().editing.editor) << "no editor left behind the Tasks screen";
  ASSERT_TRUE(state().running_job);
  state().running_job.reset();  // the job was never started: nothing connects

  set_notice(state(), "an earlier notice", false);
  send(msg::NewProject{});
  ASSERT_TRUE(state().editing.editor);
  EXPECT_FALSE(state().notice);
}

// The forms of a project page's Schedule and Storage tabs go with the editor
// that takes the screen: a project saved from a new editor opens on its
// Backups tab, not on another project's storage form.
TEST_F(ProjectFileActionsTest, ANewProjectSavedFromAStorageTabOpensOnItsBackups) {
  ASSERT_FALSE(save_ftp_project().empty());
  // Leaves a storage form of the first project behind, the state that the second save must not
  // inherit.
  send(msg::SelectProjectTab{ProjectTab::BackupManagement});
  ASSERT_TRUE(state().project_page.policy_form);
  // The second project is entered with the same values, so only its id tells the two pages apart.
  const std::string second = save_ftp_project();
  EXPECT_EQ(state().screen, Screen::project(second));
  EXPECT_EQ(state().project_page.tab, ProjectTab::Backups);
  EXPECT_FALSE(state().project_page.policy_form);
  EXPECT_FALSE(state().project_page.schedule_form);
}

}  // namespace
}  // namespace quillmoor
