// The project editor as a new user meets it: "Add project", the form of the
// connection kind, the host key confirmation, the remote folder chooser, the
// connection test and the save, against real peers on 127.0.0.1 (OpenSSH's
// sshd, nginx), in each language, with screenshots of every screen passed.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "moor-core/platform/credential_store.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

// Replaces the whole text of an input as a user does: select all, then type.
bool retype(Journey& journey, std::string_view name, std::string_view text) {
  QWidget* input = journey.wait_for(name);
  if (input == nullptr) return false;
  input->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(input, Qt::Key_Delete);
  return journey.type(name, text);
}

bool notice_is(Journey& journey, const std::string& text) {
  return journey.wait_until([&] { return journey.state().notice == text; }, "notice " + text);
}

std::string input_text(Journey& journey, std::string_view name) {
  auto* input = qobject_cast<QLineEdit*>(journey.find(name));
  return input ? input->text().toStdString() : std::string("<no input>");
}

moor::Profile stored_project(Journey& journey, const std::string& id) {
  auto stored = journey.state().catalog->with_connection(
      [&](moor::desktop::sql::Connection& db) { return moor::desktop::load_profile(db, id); });
  EXPECT_TRUE(stored && *stored);
  return stored && *stored ? **stored : moor::Profile{};
}

// The secret the real Secret Service holds for the project and service.
std::string stored_secret(Journey& journey, std::string_view service, const std::string& id) {
  auto account = journey.state().catalog->with_connection([&](moor::desktop::sql::Connection& db) {
    return moor::desktop::find_credential_account(db, service, id);
  });
  if (!account || !*account) return "<no account>";
  auto secret = moor::platform::secret_service_store()->read({std::string(service), **account});
  if (!secret || !*secret) return "<no secret>";
  return std::string((*secret)->view());
}

class ProjectEditorJourney : public ::testing::TestWithParam<moor::UiLanguage> {
 protected:
  void SetUp() override {
    store_language(m_dir / "data", GetParam());
    m_language.emplace(GetParam());
  }
  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  std::optional<moor::UiLanguageScope> m_language;
};

TEST_P(ProjectEditorJourney, SftpProjectAgainstSshd) {
  moor::testing::SshdPeer sshd;
  MOOR_REQUIRE_SSHD(sshd);
  fs::create_directories(sshd.data_dir() / "site" / "www");
  fs::create_directories(sshd.data_dir() / "logs");
  moor::testing::write_file(sshd.data_dir() / "site" / "www" / "index.html", "<html>site</html>");

  Journey journey("editor-sftp", m_dir / "data");
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  ASSERT_TRUE(journey.type("project-name", "Server"));
  ASSERT_TRUE(journey.click("choice-0-sftp"));
  ASSERT_TRUE(retype(journey, "field-host", "127.0.0.1"));
  ASSERT_TRUE(retype(journey, "field-port", std::to_string(sshd.port())));
  ASSERT_TRUE(retype(journey, "field-username", sshd.user()));
  ASSERT_TRUE(journey.click("choice-1-key"));
  ASSERT_TRUE(retype(journey, "field-private_key_path", sshd.client_key_path().string()));
  EXPECT_FALSE(journey.find("editor-test")->isEnabled()) << "the host key is not confirmed yet";
  EXPECT_FALSE(journey.find("browse")->isEnabled());
  journey.screenshot("form");

  ASSERT_TRUE(journey.click("fingerprint-site"));
  ASSERT_TRUE(journey.wait_for("host-key-site"));
  EXPECT_TRUE(journey.shows_text(sshd.host_key_fingerprint()));
  ASSERT_TRUE(journey.click("toggle-0"));
  journey.screenshot("fingerprint");

  ASSERT_TRUE(retype(journey, "field-root", sshd.data_dir().string()));
  ASSERT_TRUE(journey.click("browse"));
  ASSERT_TRUE(journey.wait_for("chooser-folder-site"));
  EXPECT_TRUE(journey.find("chooser-folder-logs"));
  journey.screenshot("chooser");
  ASSERT_TRUE(journey.click("chooser-folder-site"));
  ASSERT_TRUE(journey.wait_for("chooser-folder-www"));
  ASSERT_TRUE(journey.click("chooser-choose"));
  ASSERT_TRUE(journey.wait_for("field-root"));
  const std::string chosen = input_text(journey, "field-root");
  EXPECT_TRUE(chosen.ends_with("/site")) << chosen;

  ASSERT_TRUE(journey.click("editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  journey.screenshot("tested");
  ASSERT_TRUE(journey.click("editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  EXPECT_EQ(journey.state().screen.kind, ScreenKind::Project);
  EXPECT_FALSE(journey.state().editing.editor);

  const std::string id = journey.state().screen.project_id;
  auto stored = journey.state().catalog->with_connection(
      [&](moor::desktop::sql::Connection& db) { return moor::desktop::load_profile(db, id); });
  ASSERT_TRUE(stored && *stored);
  const moor::Profile& project = **stored;
  EXPECT_EQ(project.name, "Server");
  EXPECT_EQ(project.source.kind, "sftp");
  EXPECT_EQ(project.source.root, chosen);
  EXPECT_EQ(project.source.host_key, sshd.host_key_fingerprint());
  EXPECT_EQ(project.source.auth.method, "key");
}

TEST_P(ProjectEditorJourney, SitePreviewPageByPage) {
  moor::testing::NginxPeer nginx;
  if (!nginx.started()) {
    if (moor::testing::in_ci()) FAIL() << "nginx is missing";
    GTEST_SKIP() << "nginx is missing";
  }
  std::string index = "<html><body>";
  for (int i = 0; i < 45; ++i) {
    const std::string page = "page" + std::to_string(i) + ".html";
    index += "<a href=" + page + ">" + page + "</a>";
    moor::testing::write_file(nginx.site_dir() / page, "<html><body>" + page + "</body></html>");
  }
  moor::testing::write_file(nginx.site_dir() / "index.html", index + "</body></html>");

  Journey journey("editor-site", m_dir / "data");
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  ASSERT_TRUE(journey.type("project-name", "Site"));
  ASSERT_TRUE(retype(journey, "field-start_url",
                     "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/index.html"));
  journey.screenshot("form");
  ASSERT_TRUE(journey.click("preview-crawl"));
  ASSERT_TRUE(journey.wait_for("preview-summary"));
  EXPECT_EQ(journey.state().editing.editor->crawl_preview->urls.size(), 46U);
  EXPECT_TRUE(journey.shows_text("1 / 2"));
  journey.screenshot("preview");
  ASSERT_TRUE(journey.click("preview-next"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.shows_text("2 / 2"); }, "second page"));
  EXPECT_TRUE(journey.find("preview-row-45"));
  EXPECT_FALSE(journey.find("preview-row-0"));
  EXPECT_FALSE(journey.find("preview-next")->isEnabled());
  journey.screenshot("preview-page-2");
}

TEST_P(ProjectEditorJourney, FtpsProjectWithItsCaFileKeepsItsPasswordWhenEditedBlank) {
  if (std::getenv("MOOR_SECRET_SERVICE") == nullptr) {
    if (moor::testing::in_ci()) FAIL() << "no private Secret Service";
    GTEST_SKIP() << "no private Secret Service";
  }
  moor::testing::VsftpdPeer vsftpd;
  if (!vsftpd.started()) {
    if (moor::testing::in_ci()) FAIL() << "vsftpd did not start";
    GTEST_SKIP() << "vsftpd is missing";
  }
  fs::create_directories(vsftpd.data_dir() / "site" / "www");

  Journey journey("editor-ftps", m_dir / "data");
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  ASSERT_TRUE(journey.type("project-name", "Files"));
  ASSERT_TRUE(journey.click("choice-0-ftps"));
  ASSERT_TRUE(retype(journey, "field-host", "127.0.0.1"));
  ASSERT_TRUE(retype(journey, "field-port", std::to_string(vsftpd.port())));
  ASSERT_TRUE(retype(journey, "field-username", "anonymous"));
  ASSERT_TRUE(journey.type("field-password", "guest-password-1"));
  ASSERT_TRUE(retype(journey, "field-ftp_ca_certificate", vsftpd.ca_file().string()));
  journey.screenshot("form");
  ASSERT_TRUE(journey.click("browse"));
  ASSERT_TRUE(journey.click("chooser-folder-site"));
  ASSERT_TRUE(journey.wait_for("chooser-folder-www"));
  ASSERT_TRUE(journey.click("chooser-choose"));
  ASSERT_TRUE(journey.wait_for("field-root"));
  EXPECT_EQ(input_text(journey, "field-root"), "/site");
  ASSERT_TRUE(journey.click("editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  ASSERT_TRUE(journey.click("editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  const std::string id = journey.state().screen.project_id;
  EXPECT_EQ(stored_project(journey, id).source.ftp.ca_certificate, vsftpd.ca_file().string());
  EXPECT_EQ(stored_secret(journey, moor::desktop::kFtpsCredentialService, id), "guest-password-1");

  // The Options tab (its tab bar belongs to the project page) opens the
  // saved project; saving it with the password left blank keeps the secret.
  journey.runner().post(msg::SelectProjectTab{1});
  ASSERT_TRUE(journey.wait_for("field-password"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(journey.find("field-password"))->placeholderText().toStdString(),
            moor::texts::kLeaveBlankToKeepSavedPassword.str());
  journey.screenshot("saved");
  ASSERT_TRUE(journey.click("editor-save"));
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().editing.editor; }, "saved again"));
  EXPECT_EQ(stored_secret(journey, moor::desktop::kFtpsCredentialService, id), "guest-password-1");
}

INSTANTIATE_TEST_SUITE_P(Languages, ProjectEditorJourney, ::testing::Values(moor::kUiRussian, moor::kUiEnglish),
                         [](const ::testing::TestParamInfo<moor::UiLanguage>& param) {
                           return std::string(language_tag(param.param));
                         });

}  // namespace
}  // namespace quillmoor::journey
