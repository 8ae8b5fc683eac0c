// A project goes to a password-protected project file and comes back as a
// new project, through the window only: "Export project…" on its page, the
// password and its repeat, the save dialog; then "Import…" on the list, the
// file dialog, a wrong password refused, the right one. The secrets live in
// the private Secret Service the journeys run under. An SFTP project carries
// its key file through the project file and connects after the import; one
// that signs in through the SSH agent shows the agent's notices instead.

#include <gtest/gtest.h>

#include "moor-core/platform/credential_store.h"
#include "moor-core/testing/session_bus.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-desktop/backup_management/project_check.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectId = "5b1d7e0c-3a4f-4c8e-9d62-7f0a1b2c3d4e";
constexpr std::string_view kFtpPassword = "ftp secret 7#Q";
constexpr std::string_view kFilePassword = "correct horse battery";

moor::Profile ftp_project() {
  moor::Profile profile;
  profile.id = std::string(kProjectId);
  profile.name = "Shop over FTP";
  profile.source.kind = moor::SourceKind::Ftp;
  profile.source.host = "127.0.0.1";
  profile.source.port = 2121;
  profile.source.username = "shop";
  profile.source.root = "/www";
  profile.source.ftp.allow_insecure = true;
  return profile;
}

bool enabled(Journey& journey, std::string_view name) {
  QWidget* w = journey.find(name);
  return w != nullptr && w->isEnabled();
}

class ProjectFileJourney : public ::testing::TestWithParam<moor::UiLanguage> {
 protected:
  void SetUp() override {
    MOOR_REQUIRE(moor::testing::in_private_session_bus(), "no private Secret Service");
    store_language(data(), GetParam());
    auto catalog = moor::desktop::open_desktop_catalog(data());
    ASSERT_TRUE(catalog) << catalog.error().report();
    moor::desktop::SecretInputs typed;
    typed.source = moor::SecretBuffer(std::string(kFtpPassword));
    auto saved = moor::desktop::save_project(**catalog, m_store, ftp_project(), std::move(typed));
    ASSERT_TRUE(saved) << saved.error().report();
  }

  fs::path data() const { return m_dir / "data"; }

  std::string ftp_secret(Journey& journey, std::string_view id) {
    auto secret = journey.state().catalog->with_connection([&](moor::desktop::sql::Connection& db) {
      return moor::desktop::read_connection_secret(db, *m_store, moor::desktop::kFtpCredentialService, id, true);
    });
    return secret ? std::string(secret->view()) : "<" + secret.error().report() + ">";
  }

  // Saves one more project before the window starts; its id.
  std::string save_before_start(moor::Profile profile) {
    auto catalog = moor::desktop::open_desktop_catalog(data());
    EXPECT_TRUE(catalog) << catalog.error().report();
    if (!catalog) return {};
    auto saved = moor::desktop::save_project(**catalog, m_store, std::move(profile), {});
    EXPECT_TRUE(saved) << saved.error().report();
    return saved ? *saved : std::string();
  }

  // Exports the project whose page shows to `file` through the window.
  static bool export_through_window(Journey& j, const fs::path& file) {
    if (!j.click("export-project") || !j.wait_for("project-file-dialog") ||
        !j.retype("project-file-password", kFilePassword) || !j.retype("project-file-repeat", kFilePassword) ||
        !j.click("project-file-submit") || !j.choose_in_file_dialog(file)) {
      return false;
    }
    return j.wait_until([&] { return j.state().notice == moor::texts::kEncryptedProjectFileSaved.str(); },
                        "the export notice");
  }

  // Imports `file` from the project list through the window; the id of the
  // project it makes, once its page shows.
  static std::string import_through_window(Journey& j, const fs::path& file, const std::string& notice) {
    if (!j.click("nav-projects") || !j.click("import-project") || !j.choose_in_file_dialog(file) ||
        !j.retype("project-file-password", kFilePassword) || !j.click("project-file-submit") ||
        !j.wait_until([&] { return j.state().notice == notice; }, "the import notice") || !j.wait_until_idle()) {
      return {};
    }
    return j.state().screen.project_id;
  }

  moor::Profile stored(Journey& j, const std::string& id) {
    auto profile = j.state().catalog->with_connection(
        [&](moor::desktop::sql::Connection& db) { return moor::desktop::load_profile(db, id); });
    EXPECT_TRUE(profile && *profile) << id;
    return profile && *profile ? **profile : moor::Profile{};
  }

  std::shared_ptr<moor::platform::CredentialStore> m_store = moor::platform::secret_service_store();
  moor::testing::TempDir m_dir{"quillmoor-journey-"};
};

TEST_P(ProjectFileJourney, ExportsWithPasswordAndImportsUnderNewId) {
  moor::UiLanguageScope scope(GetParam());
  Journey j("project-file", data(), m_store);
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.click("project-link-" + std::string(kProjectId)));
  ASSERT_TRUE(j.click("export-project"));
  ASSERT_TRUE(j.wait_for("project-file-dialog"));
  EXPECT_TRUE(j.shows_text(moor::texts::kProjectFileIncludesSavedSettingsPasswordsAndKey.str()));

  // Eleven characters, then a long one repeated differently: nothing to submit.
  // The password field has the keyboard: the first password is typed without
  // a click.
  ASSERT_TRUE(j.activate());
  j.type_at_focus("short passw");
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->password.equals("short passw"); },
                           "the password typed without a click"));
  ASSERT_TRUE(j.retype("project-file-repeat", "short passw"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->repeat.equals("short passw"); },
                           "the repeat typed"));
  EXPECT_FALSE(enabled(j, "project-file-submit"));
  ASSERT_TRUE(j.retype("project-file-password", kFilePassword));
  ASSERT_TRUE(j.retype("project-file-repeat", "correct horse battery!"));
  ASSERT_TRUE(
      j.wait_until([&] { return j.state().editing.project_file_dialog->repeat.size() == 22; }, "the repeat typed"));
  EXPECT_FALSE(enabled(j, "project-file-submit"));
  ASSERT_TRUE(j.retype("project-file-repeat", kFilePassword));
  ASSERT_TRUE(j.wait_until([&] { return enabled(j, "project-file-submit"); }, "the export to be allowed"));
  j.screenshot("export-password");

  const fs::path file = m_dir / "shop.dorbiproject";
  ASSERT_TRUE(j.click("project-file-submit"));
  ASSERT_TRUE(j.choose_in_file_dialog(file, "export-file-dialog"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().notice == moor::texts::kEncryptedProjectFileSaved.str(); },
                           "the export notice"));
  EXPECT_FALSE(j.state().notice_is_error);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_FALSE(j.find("project-file-dialog"));

  // Import: a wrong password is refused in words and adds nothing.
  ASSERT_TRUE(j.click("nav-projects"));
  ASSERT_TRUE(j.click("import-project"));
  ASSERT_TRUE(j.choose_in_file_dialog(file));
  ASSERT_TRUE(j.wait_for("project-file-dialog"));
  EXPECT_FALSE(j.find("project-file-repeat"));
  EXPECT_TRUE(j.shows_text("shop.dorbiproject"));
  // The password field has the keyboard: what the user types goes there.
  ASSERT_TRUE(j.activate());
  j.type_at_focus("correct horse battery?");
  ASSERT_TRUE(
      j.wait_until([&] { return j.state().editing.project_file_dialog->password.equals("correct horse battery?"); },
                   "the password typed without a click"));
  ASSERT_TRUE(j.wait_until([&] { return enabled(j, "project-file-submit"); }, "the import to be allowed"));
  j.screenshot("import-password");
  ASSERT_TRUE(j.click("project-file-submit"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().notice.has_value() && !j.state().operation_label; },
                           "the wrong password's answer"));
  // The refusal reads over its cause.
  const std::string refusal = moor::texts::kCouldNotOpenProjectFileCheckPasswordAnd.str() + ": ";
  EXPECT_TRUE(j.state().notice->starts_with(refusal)) << *j.state().notice;
  EXPECT_TRUE(j.state().notice_is_error);
  EXPECT_TRUE(j.shows_text(refusal, true));
  ASSERT_TRUE(j.wait_until_idle());
  EXPECT_EQ(j.state().overview->projects.size(), 1U);
  j.screenshot("import-wrong-password");

  ASSERT_TRUE(j.retype("project-file-password", kFilePassword));
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->password.equals(kFilePassword); },
                           "the password typed"));
  ASSERT_TRUE(j.click("project-file-submit"));
  ASSERT_TRUE(
      j.wait_until([&] { return j.state().notice == moor::texts::kProjectImported.str(); }, "the import notice"));
  ASSERT_TRUE(j.wait_until_idle());
  ASSERT_TRUE(j.wait_until([&] { return j.state().overview->projects.size() == 2; }, "the second project"));
  const std::string imported = j.state().screen.project_id;
  EXPECT_NE(imported, kProjectId);
  EXPECT_TRUE(j.shows_text(moor::texts::kProjectImported.str()));
  ASSERT_TRUE(j.wait_for("export-project"));
  j.screenshot("imported-project");

  // The same settings under the new id, with the password alongside.
  moor::Profile copy;
  for (const moor::desktop::OverviewProject& p : j.state().overview->projects)
    if (p.profile.id == imported) copy = p.profile;
  ASSERT_EQ(copy.id, imported);
  moor::Profile expected = ftp_project();
  EXPECT_EQ(copy.name, expected.name);
  EXPECT_EQ(copy.source, expected.source);
  EXPECT_EQ(copy.database, expected.database);
  EXPECT_EQ(ftp_secret(j, imported), kFtpPassword);
  EXPECT_EQ(ftp_secret(j, kProjectId), kFtpPassword);
}

TEST_P(ProjectFileJourney, SftpKeyFileTravelsWithTheProjectAndConnectsAfterImport) {
  moor::testing::SshdPeer sshd;
  MOOR_REQUIRE(sshd.started(), "sshd did not start");
  moor::Profile sftp;
  sftp.name = "Server over SFTP";
  sftp.source = moor::testing::sftp_source_of(sshd, sshd.data_dir().string());
  const std::string id = save_before_start(sftp);
  ASSERT_FALSE(id.empty());

  moor::UiLanguageScope scope(GetParam());
  Journey j("project-file-key", data(), m_store);
  ASSERT_TRUE(j.wait_until_idle());
  const fs::path file = m_dir / "server.dorbiproject";
  ASSERT_TRUE(j.click("project-link-" + id));
  ASSERT_TRUE(export_through_window(j, file));
  const std::string imported = import_through_window(j, file, moor::texts::kProjectImported.str());
  ASSERT_FALSE(imported.empty());
  EXPECT_NE(imported, id);
  j.screenshot("imported");

  // The key now lives in an import folder of the data folder, with the
  // same bytes as the user's own key file, which the import leaves alone.
  const fs::path key = stored(j, imported).source.auth.private_key;
  EXPECT_EQ(key.filename(), "site-ssh.key");
  EXPECT_EQ(key.parent_path().parent_path(), fs::canonical(data()) / "project-files");
  EXPECT_TRUE(key.parent_path().filename().string().starts_with("project-")) << key;
  EXPECT_EQ(moor::testing::read_file(key), moor::testing::read_file(sshd.client_key_path()));
  EXPECT_EQ(stored(j, id).source.auth.private_key, sshd.client_key_path().string());

  // The imported project signs in with the imported key.
  ASSERT_TRUE(j.click("tab-1"));
  ASSERT_TRUE(j.wait_for("field-private_key_path"));
  ASSERT_TRUE(j.click("editor-test"));
  ASSERT_TRUE(j.wait_until(
      [&] { return j.state().notice == moor::texts::kConnectionVerified.str() || j.state().notice_is_error; },
      "the connection test"));
  EXPECT_EQ(j.state().notice, moor::texts::kConnectionVerified.str());
  j.screenshot("imported-tested");
}

TEST_P(ProjectFileJourney, AgentSignInShowsTheAgentNotices) {
  moor::Profile agent;
  agent.name = "Server through the agent";
  agent.source.kind = moor::SourceKind::Sftp;
  agent.source.host = "127.0.0.1";
  agent.source.port = 22;
  agent.source.username = "deploy";
  agent.source.root = "/srv/www";
  agent.source.host_key = "SHA256:" + std::string(43, 'A');
  agent.source.auth = moor::SshAuth{moor::SshAuthMethod::Agent, ""};
  const std::string id = save_before_start(agent);
  ASSERT_FALSE(id.empty());

  moor::UiLanguageScope scope(GetParam());
  Journey j("project-file-agent", data(), m_store);
  ASSERT_TRUE(j.wait_until_idle());
  // The editor explains the agent and asks for no secret.
  ASSERT_TRUE(j.click("project-link-" + id));
  ASSERT_TRUE(j.click("tab-1"));
  ASSERT_TRUE(j.wait_until([&] { return j.shows_text(moor::texts::kSshAgentSignInUsesLoadedKeysRun.str()); },
                           "the agent hint"));
  EXPECT_FALSE(j.find("field-password"));
  EXPECT_FALSE(j.find("field-private_key_path"));
  j.screenshot("agent-editor");

  // The export warns that the agent's keys stay here.
  ASSERT_TRUE(j.click("tab-0"));
  ASSERT_TRUE(j.click("export-project"));
  ASSERT_TRUE(j.wait_for("project-file-dialog"));
  EXPECT_TRUE(j.shows_text(moor::texts::kSshAgentKeepsItsKeysOnThisComputer.str()));
  j.screenshot("agent-export");
  ASSERT_TRUE(j.click("project-file-cancel"));
  ASSERT_TRUE(j.wait_until([&] { return !j.state().editing.project_file_dialog; }, "the dialog to close"));

  const fs::path file = m_dir / "agent.dorbiproject";
  ASSERT_TRUE(export_through_window(j, file));
  const std::string imported =
      import_through_window(j, file, moor::texts::kProjectImportedLoadMatchingKeyIntoYourSsh.str());
  ASSERT_FALSE(imported.empty());
  EXPECT_TRUE(j.shows_text(moor::texts::kProjectImportedLoadMatchingKeyIntoYourSsh.str()));
  EXPECT_EQ(stored(j, imported).source.auth.method, moor::SshAuthMethod::Agent);
  EXPECT_FALSE(fs::exists(data() / "project-files") && !fs::is_empty(data() / "project-files"))
      << "an agent project carries no key file";
  j.screenshot("agent-imported");
}

INSTANTIATE_TEST_SUITE_P(Languages, ProjectFileJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey
