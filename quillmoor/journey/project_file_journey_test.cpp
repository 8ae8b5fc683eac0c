// A project goes to a password-protected project file and comes back as a
// new project, through the window only: "Export project…" on its page, the
// password and its repeat, the save dialog; then "Import…" on the list, the
// file dialog, a wrong password refused, the right one. The secrets live in
// the private Secret Service the journeys run under.

#include <gtest/gtest.h>

#include "moor-core/platform/credential_store.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/project_texts.h"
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
    if (std::getenv("MOOR_SECRET_SERVICE") == nullptr) {
      if (moor::testing::in_ci()) FAIL() << "no private Secret Service";
      GTEST_SKIP() << "no private Secret Service";
    }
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
  ASSERT_TRUE(j.retype("project-file-password", "short passw"));
  ASSERT_TRUE(j.retype("project-file-repeat", "short passw"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->repeat == "short passw"; },
                           "the repeat typed"));
  EXPECT_FALSE(enabled(j, "project-file-submit"));
  ASSERT_TRUE(j.retype("project-file-password", kFilePassword));
  ASSERT_TRUE(j.retype("project-file-repeat", "correct horse battery!"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->repeat.size() == 22; },
                           "the repeat typed"));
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
  ASSERT_TRUE(j.retype("project-file-password", "correct horse battery?"));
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
  ASSERT_TRUE(j.wait_until([&] { return j.state().editing.project_file_dialog->password == kFilePassword; },
                           "the password typed"));
  ASSERT_TRUE(j.click("project-file-submit"));
  ASSERT_TRUE(j.wait_until([&] { return j.state().notice == moor::texts::kProjectImported.str(); },
                           "the import notice"));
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

INSTANTIATE_TEST_SUITE_P(Languages, ProjectFileJourney, ::testing::Values(moor::kUiRussian, moor::kUiEnglish),
                         [](const ::testing::TestParamInfo<moor::UiLanguage>& param) { return std::string(language_tag(param.param)); });

}  // namespace
}  // namespace quillmoor::journey
