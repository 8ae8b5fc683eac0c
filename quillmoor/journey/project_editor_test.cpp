// The project editor as a new user meets it: "Add project", the form of the
// connection kind, the host key confirmation, the remote folder chooser, the
// connection test and the save, against real peers on 127.0.0.1 (OpenSSH's
// sshd, nginx, vsftpd, PostgreSQL, s3rver, the test Kubernetes API server),
// in each language, with screenshots of every screen passed.

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include <QLineEdit>

#include "moor-core/platform/credential_store.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/database_peers.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/kube_api_peer.h"
#include "moor-core/testing/s3_peers.h"
#include "moor-core/testing/session_bus.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/web_texts.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

// Clicks a widget once the window has laid it out: a button that the
// previous step made appear has no size until the layout has run, and a
// click on it then goes nowhere.
bool press(Journey& journey, std::string_view name) {
  // The size is waited for here, and click() then makes its own search and wait. If the first wait
  // fails, the click is not tried and only one timeout is reported.
  return journey.wait_until(
             [&] {
               QWidget* w = journey.find(name);
               return w != nullptr && w->isEnabled() && !w->size().isEmpty();
             },
             "laid out " + std::string(name)) &&
         journey.click(name);
}

// press, then waits for what the click should do.
bool click_then(Journey& journey, std::string_view name, const std::function<bool()>& done, std::string_view what) {
  // The condition should be false before the click; one that already holds would pass without the
  // click having done anything.
  return press(journey, name) && journey.wait_until(done, what);
}

// Any error notice ends the wait as well, so a refused step fails at once with the text that was
// shown instead of after the full patience. The final comparison therefore decides, not the wait.
// A notice left by an earlier step counts too, so consecutive calls should expect different texts.
bool notice_is(Journey& journey, const std::string& text) {
  const bool shown = journey.wait_until(
      [&] { return journey.state().notice == text || (journey.state().notice_is_error && journey.state().notice); },
      "notice " + text);
  EXPECT_EQ(journey.state().notice.value_or("<none>"), text);
  return shown && journey.state().notice == text;
}

// A missing widget, or one that is not a line edit, gives a marker that shows up in the failed
// comparison instead of a null dereference.
std::string input_text(Journey& journey, std::string_view name) {
  auto* input = qobject_cast<QLineEdit*>(journey.find(name));
  return input ? input->text().toStdString() : std::string("<no input>");
}

// Reads the catalog itself, not the window's state, so it shows what was really written. The outer
// check is for a database error, the inner one for an unknown id; either records a failure and
// gives an empty profile.
moor::Profile stored_project(Journey& journey, const std::string& id) {
  auto stored = journey.state().catalog->with_connection(
      [&](moor::desktop::sql::Connection& db) { return moor::desktop::load_profile(db, id); });
  EXPECT_TRUE(stored && *stored);
  return stored && *stored ? **stored : moor::Profile{};
}

// The secret the real Secret Service holds for the project and service.
std::string stored_secret(Journey& journey, moor::platform::CredentialStore& store, std::string_view service,
                          const std::string& id) {
  // Two steps: the catalog gives the account under which the project's secret is kept for this
  // service, and the store gives the secret for that account. The two markers tell which step came
  // up empty.
  auto account = journey.state().catalog->with_connection(
      [&](moor::desktop::sql::Connection& db) { return moor::desktop::find_credential_account(db, service, id); });
  if (!account || !*account) return "<no account>";
  auto secret = store.read({std::string(service), **account});
  if (!secret || !*secret) return "<no secret>";
  return std::string((*secret)->view());
}

// Whether any file under `folder` holds `bytes`.
bool some_file_holds(const fs::path& folder, std::string_view bytes) {
  // Reads each regular file whole, in all subfolders, and compares the bytes as they stand.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && moor::testing::read_file(entry.path()).find(bytes) != std::string::npos)
      return true;
  }
  return false;
}

// The objects of an S3 archive restored into `folder`: key -> content.
std::map<std::string, std::string> restored_objects(const fs::path& archive, const fs::path& folder) {
  // An archive that cannot be opened or restored records a failure and gives an empty map, so a
  // caller should compare the size before looking up keys.
  std::map<std::string, std::string> objects;
  auto opened = moor::snapshot::check_snapshot_archive(archive, nullptr, folder, moor::source::archive_check_table());
  EXPECT_TRUE(opened && opened->restored) << (opened ? "nothing restored" : opened.error().report());
  if (!opened || !opened->restored) return objects;
  std::istringstream index(moor::testing::read_file(*opened->restored / "s3-index.jsonl"));
  std::string line;
  std::getline(index, line);  // the header
  while (std::getline(index, line)) {
    // Each line after the header describes one entry. The content is found through the file name
    // that the entry gives, relative to the restored folder, and not through the object's key.
    auto entry = moor::s3::decode_s3_index_entry(line);
    EXPECT_TRUE(entry && entry->object) << line;
    if (entry && entry->object)
      objects[entry->key] = moor::testing::read_file(*opened->restored / entry->object->file);
  }
  return objects;
}

// The SFTP kind and the server's address, user and key file.
bool fill_sftp_server(Journey& journey, const moor::testing::SshdPeer& sshd) {
  // The kind comes first because a new project opens on the site form, which has other fields. The
  // chain stops at the first step that fails.
  return press(journey, "choice-0-sftp") && journey.retype("field-host", "127.0.0.1") &&
         journey.retype("field-port", std::to_string(sshd.port())) && journey.retype("field-username", sshd.user()) &&
         press(journey, "choice-1-key") && journey.retype("field-private_key_path", sshd.client_key_path().string());
}

// Each test runs once per language with a data folder of its own. The journeys are local to the
// test bodies, so a window is gone before the fixture's folder and store are released.
class ProjectEditorJourney : public ::testing::TestWithParam<moor::UiLanguage> {
 protected:
  void SetUp() override {
    // The real Secret Service of the private session that the test runs in.
    MOOR_REQUIRE(moor::testing::in_private_session_bus(), "no private Secret Service");
    store_language(m_dir / "data", GetParam());
    // Puts the test's own texts in the window's language, so that what str() gives below can be
    // compared with what the window shows.
    m_language.emplace(GetParam());
  }
  // Shared with the window, so the tests read back secrets from the same store that the program
  // saved them to.
  std::shared_ptr<moor::platform::CredentialStore> m_store = moor::platform::secret_service_store();
  moor::testing::TempDir m_dir{"quillmoor-journey-"};
  std::optional<moor::UiLanguageScope> m_language;
};

// Follows a project from the empty form to its first archive. The order matters: the host key has
// to be confirmed before the folder chooser and the connection test are enabled.
TEST_P(ProjectEditorJourney, SftpProjectAgainstSshd) {
  moor::testing::SshdPeer sshd;
  MOOR_REQUIRE(sshd.started(), "sshd did not start");
  // Two folders side by side, one with a folder inside: the chooser can be seen listing both and
  // then going one level down.
  fs::create_directories(sshd.data_dir() / "site" / "www");
  fs::create_directories(sshd.data_dir() / "logs");
  moor::testing::write_file(sshd.data_dir() / "site" / "www" / "index.html", "<html>site</html>");

  Journey journey("editor-sftp", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Server"));
  ASSERT_TRUE(fill_sftp_server(journey, sshd));
  EXPECT_FALSE(journey.find("editor-test")->isEnabled()) << "the host key is not confirmed yet";
  EXPECT_FALSE(journey.find("browse")->isEnabled());
  journey.screenshot("form");

  ASSERT_TRUE(press(journey, "fingerprint-site"));
  ASSERT_TRUE(journey.wait_for("host-key-site"));
  // The fingerprint comes from the test server itself, so the window has to show the key of the
  // server it really reached.
  EXPECT_TRUE(journey.shows_text(sshd.host_key_fingerprint()));
  ASSERT_TRUE(press(journey, "toggle-0"));
  journey.screenshot("fingerprint");

  // The chooser starts from the folder typed here, which is why "site" and "logs" are the first
  // names it lists.
  ASSERT_TRUE(journey.retype("field-root", sshd.data_dir().string()));
  ASSERT_TRUE(press(journey, "browse"));
  ASSERT_TRUE(journey.wait_for("chooser-folder-site"));
  EXPECT_TRUE(journey.find("chooser-folder-logs"));
  journey.screenshot("chooser");
  ASSERT_TRUE(press(journey, "chooser-folder-site"));
  // Pressing a folder opens it, and "www" appearing shows that the chooser is now inside "site".
  // Choosing then takes the open folder, so the root ends in "/site" and not in "/www".
  ASSERT_TRUE(journey.wait_for("chooser-folder-www"));
  ASSERT_TRUE(press(journey, "chooser-choose"));
  ASSERT_TRUE(journey.wait_for("field-root"));
  // Only the ending is checked here; the whole value is kept to be compared with the root in the
  // saved profile.
  const std::string chosen = input_text(journey, "field-root");
  EXPECT_TRUE(chosen.ends_with("/site")) << chosen;

  ASSERT_TRUE(press(journey, "editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  journey.screenshot("tested");
  ASSERT_TRUE(press(journey, "editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  EXPECT_EQ(journey.state().screen.kind, ScreenKind::Project);
  EXPECT_FALSE(journey.state().editing.editor);

  // Saving opens the project's page, so the screen carries the id that the catalog gave the new
  // project.
  const std::string id = journey.state().screen.project_id;
  auto stored = journey.state().catalog->with_connection(
      [&](moor::desktop::sql::Connection& db) { return moor::desktop::load_profile(db, id); });
  ASSERT_TRUE(stored && *stored);
  // Refers into the result above, which has to stay alive as long as the reference is used.
  const moor::Profile& project = **stored;
  EXPECT_EQ(project.name, "Server");
  EXPECT_EQ(project.source.kind, moor::SourceKind::Sftp);
  EXPECT_EQ(project.source.root, chosen);
  EXPECT_EQ(project.source.host_key, sshd.host_key_fingerprint());
  EXPECT_EQ(project.source.auth.method, moor::SshAuthMethod::Key);

  // The saved project backs up from its page, and its archive is listed.
  ASSERT_TRUE(press(journey, "create-backup-" + id));
  ASSERT_TRUE(press(journey, "confirm-backup"));
  ASSERT_TRUE(journey.wait_until(
      [&] {
        const AppState& s = journey.state();
        // An archive counts only once the job and its operation have ended, so the screenshot
        // shows the finished state and the window is not closed in the middle of a backup.
        if (s.running_job || s.operation_label || !s.overview) return false;
        for (const moor::Snapshot& a : s.overview->archives)
          if (a.profile_id == id) return true;
        return false;
      },
      "the project's archive"));
  journey.screenshot("backed-up");
}

// The site is made just large enough to need a second page of the preview, and the test walks to
// that page.
TEST_P(ProjectEditorJourney, SitePreviewPageByPage) {
  moor::testing::NginxPeer nginx;
  MOOR_REQUIRE(nginx.started(), "nginx is missing");
  std::string index = "<html><body>";
  // Pages 0 to 44, each linked from the index. With the index itself the crawl should find 46
  // addresses.
  for (int i = 0; i < 45; ++i) {
    const std::string page = "page" + std::to_string(i) + ".html";
    index += "<a href=" + page + ">" + page + "</a>";
    moor::testing::write_file(nginx.site_dir() / page, "<html><body>" + page + "</body></html>");
  }
  moor::testing::write_file(nginx.site_dir() / "index.html", index + "</body></html>");

  Journey journey("editor-site", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Site"));
  ASSERT_TRUE(
      journey.retype("field-start_url", "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/index.html"));
  journey.screenshot("form");
  ASSERT_TRUE(press(journey, "preview-crawl"));
  ASSERT_TRUE(journey.wait_for("preview-summary"));
  EXPECT_EQ(journey.state().editing.editor->crawl_preview->urls.size(), 46U);
  EXPECT_TRUE(journey.shows_text("1 / 2"));
  journey.screenshot("preview");
  ASSERT_TRUE(press(journey, "preview-next"));
  ASSERT_TRUE(journey.wait_until([&] { return journey.shows_text("2 / 2"); }, "second page"));
  // Rows are numbered from zero through the whole preview, not per page: the last of 46 is row 45,
  // and row 0 must be gone once the second page is shown.
  EXPECT_TRUE(journey.find("preview-row-45"));
  EXPECT_FALSE(journey.find("preview-row-0"));
  // There is no third page to go to.
  EXPECT_FALSE(journey.find("preview-next")->isEnabled());
  journey.screenshot("preview-page-2");
}

// Covers a saved password through a second save: an empty password field means "unchanged", not
// "remove it".
TEST_P(ProjectEditorJourney, FtpsProjectWithItsCaFileKeepsItsPasswordWhenEditedBlank) {
  moor::testing::VsftpdPeer vsftpd;
  MOOR_REQUIRE(vsftpd.started(), "vsftpd did not start");
  fs::create_directories(vsftpd.data_dir() / "site" / "www");

  Journey journey("editor-ftps", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Files"));
  ASSERT_TRUE(press(journey, "choice-0-ftps"));
  ASSERT_TRUE(journey.retype("field-host", "127.0.0.1"));
  ASSERT_TRUE(journey.retype("field-port", std::to_string(vsftpd.port())));
  ASSERT_TRUE(journey.retype("field-username", "anonymous"));
  ASSERT_TRUE(journey.type("field-password", "guest-password-1"));
  ASSERT_TRUE(journey.retype("field-ftp_ca_certificate", vsftpd.ca_file().string()));
  journey.screenshot("form");
  ASSERT_TRUE(press(journey, "browse"));
  ASSERT_TRUE(press(journey, "chooser-folder-site"));
  ASSERT_TRUE(journey.wait_for("chooser-folder-www"));
  ASSERT_TRUE(press(journey, "chooser-choose"));
  ASSERT_TRUE(journey.wait_for("field-root"));
  // No root was typed before browsing, so the path that comes back is the server's own, counted
  // from the login folder.
  EXPECT_EQ(input_text(journey, "field-root"), "/site");
  ASSERT_TRUE(press(journey, "editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  ASSERT_TRUE(press(journey, "editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  const std::string id = journey.state().screen.project_id;
  EXPECT_EQ(stored_project(journey, id).source.ftp.ca_certificate, vsftpd.ca_file().string());
  // The catalog holds only the account; the password itself is read back from the Secret Service.
  EXPECT_EQ(stored_secret(journey, *m_store, moor::desktop::kFtpsCredentialService, id), "guest-password-1");

  // The Options tab (its tab bar belongs to the project page) opens the
  // saved project; saving it with the password left blank keeps the secret.
  journey.runner().post(msg::SelectProjectTab{ProjectTab::Options});
  // The posted message is handled by the event loop later, so the form has to be waited for.
  ASSERT_TRUE(journey.wait_for("field-password"));
  // The placeholder tells the user that a password is saved, without the password being put back
  // into the form.
  EXPECT_EQ(qobject_cast<QLineEdit*>(journey.find("field-password"))->placeholderText().toStdString(),
            moor::texts::kLeaveBlankToKeepSavedPassword.str());
  journey.screenshot("saved");
  ASSERT_TRUE(press(journey, "editor-save"));
  // Waits for the editor to close, not for the notice: the same "saved" text may still be there
  // from the first save and would match at once.
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().editing.editor; }, "saved again"));
  EXPECT_EQ(stored_secret(journey, *m_store, moor::desktop::kFtpsCredentialService, id), "guest-password-1");

  // "Export project…" asks for the project file's password twice.
  ASSERT_TRUE(press(journey, "export-project"));
  ASSERT_TRUE(journey.type("project-file-password", "long-password-1"));
  // One entry is not enough: the button stays disabled until the repeated password has been typed
  // as well.
  EXPECT_FALSE(journey.find("project-file-submit")->isEnabled());
  ASSERT_TRUE(journey.type("project-file-repeat", "long-password-1"));
  // The typed text reaches the button by way of the program's update loop, so its enabling is
  // waited for and not checked at once.
  ASSERT_TRUE(journey.wait_until([&] { return journey.find("project-file-submit")->isEnabled(); }, "submit enabled"));
  journey.screenshot("project-file");
  ASSERT_TRUE(press(journey, "project-file-cancel"));
  ASSERT_TRUE(journey.wait_until([&] { return !journey.state().editing.project_file_dialog; }, "dialog closed"));
}

// Combines two servers in one project: files over SFTP, and a database reached through the same
// SSH connection. The host key is confirmed once, for the site, and the database section then
// reuses that server.
TEST_P(ProjectEditorJourney, PostgresqlThroughTheSiteSshTunnel) {
  moor::testing::SshdPeer sshd;
  MOOR_REQUIRE(sshd.started(), "sshd did not start");
  moor::testing::PostgresPeer postgres("pg-secret-1");
  MOOR_REQUIRE(postgres.started(), "PostgreSQL is not available");
  // The folder typed as the site's root must exist on the server, as the connection test covers
  // the files too.
  fs::create_directories(sshd.data_dir() / "www");

  Journey journey("editor-postgresql", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Shop"));
  ASSERT_TRUE(fill_sftp_server(journey, sshd));
  ASSERT_TRUE(journey.retype("field-root", (sshd.data_dir() / "www").string()));
  ASSERT_TRUE(press(journey, "fingerprint-site"));
  ASSERT_TRUE(journey.wait_for("host-key-site"));
  ASSERT_TRUE(press(journey, "toggle-0"));

  // Reads the editor's current state on every call, as the state can change between steps. It may
  // be called only once the editor has a database section, which the next step waits for.
  auto database = [&]() -> const moor::DatabaseConfig& { return *journey.state().editing.editor->project.database; };
  // From here each choice is waited for in the editor's state before the next is made, so a click
  // that changed nothing fails at its own step and not later in the connection test.
  ASSERT_TRUE(click_then(
      journey, "toggle-10", [&] { return journey.state().editing.editor->project.database.has_value(); },
      "a database section"));
  ASSERT_TRUE(click_then(
      journey, "choice-2-postgresql", [&] { return database().engine == moor::DatabaseEngine::Postgresql; },
      "PostgreSQL"));
  ASSERT_TRUE(click_then(
      journey, "choice-3-ssh-tunnel", [&] { return database().transport == moor::DatabaseTransport::SshTunnel; },
      "the SSH tunnel"));
  ASSERT_TRUE(click_then(
      journey, "choice-4-disable", [&] { return database().tls_mode == moor::DatabaseTlsMode::Disable; }, "no TLS"));
  ASSERT_TRUE(journey.retype("field-db_name", "shop"));
  ASSERT_TRUE(journey.retype("field-db_username", "moor"));
  ASSERT_TRUE(journey.retype("field-db_port", std::to_string(postgres.port())));
  ASSERT_TRUE(journey.type("field-db_password", postgres.password()));
  // Nothing above pressed a control for this: the tunnel takes the site's SSH connection by
  // default.
  EXPECT_TRUE(database().use_source_ssh);
  journey.screenshot("form");

  ASSERT_TRUE(press(journey, "editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  ASSERT_TRUE(press(journey, "editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  const moor::Profile project = stored_project(journey, journey.state().screen.project_id);
  ASSERT_TRUE(project.database);
  EXPECT_EQ(project.database->transport, moor::DatabaseTransport::SshTunnel);
  EXPECT_EQ(project.database->port, postgres.port());
  // The database password is kept under a service name of its own, apart from the site's secrets.
  EXPECT_EQ(stored_secret(journey, *m_store, moor::desktop::kDatabaseCredentialService, project.id),
            postgres.password());
}

// The program runs the real kubectl against a small API server, so both the tool and the server
// have to be there before the window starts.
TEST_P(ProjectEditorJourney, KubernetesAgainstTheTestApiServer) {
  const std::optional<fs::path> kubectl = moor::testing::test_kubectl();
  MOOR_REQUIRE(kubectl, "kubectl is not unpacked (scripts/install-test-tools.sh)");
  using moor::json::Value;
  // The server's resource list: two namespaced kinds, both of which can be read and listed.
  const Value resources =
      Value::Object{{"resources", Value::Array{Value::Object{{"name", "configmaps"},
                                                             {"kind", "ConfigMap"},
                                                             {"namespaced", true},
                                                             {"verbs", Value::Array{"get", "list"}}},
                                               Value::Object{{"name", "secrets"},
                                                             {"kind", "Secret"},
                                                             {"namespaced", true},
                                                             {"verbs", Value::Array{"get", "list"}}}}}};
  // Only the core API is offered, as the list of further groups is empty, and both collections are
  // empty too. That is enough for a connection test, and no backup is made here.
  moor::testing::KubeApiPeer api(Value::Object{
      {"documents", Value::Object{{"/api/v1", resources}, {"/apis", Value::Object{{"groups", Value::Array{}}}}}},
      {"lists", Value::Object{{"/api/v1/configmaps", Value::Array{}}, {"/api/v1/secrets", Value::Array{}}}},
      {"page_size", 10}});
  ASSERT_TRUE(api.started());

  Journey journey("editor-kubernetes", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Cluster"));
  ASSERT_TRUE(press(journey, "choice-0-kubernetes"));
  // This kind reuses the general source fields: the root holds the path of the kubeconfig and the
  // host holds the path of kubectl.
  ASSERT_TRUE(journey.retype("field-root", api.kubeconfig().string()));
  ASSERT_TRUE(journey.retype("field-username", "test"));
  ASSERT_TRUE(journey.retype("field-host", kubectl->string()));
  ASSERT_TRUE(journey.type("field-password", "correct horse battery"));
  journey.screenshot("form");
  ASSERT_TRUE(press(journey, "editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  ASSERT_TRUE(press(journey, "editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  const std::string id = journey.state().screen.project_id;
  EXPECT_EQ(stored_project(journey, id).source.username, "test");
  // The password typed in the form is found under the Kubernetes service, which is separate from
  // those of the other kinds.
  EXPECT_EQ(stored_secret(journey, *m_store, moor::desktop::kKubernetesCredentialService, id),
            "correct horse battery");
}

// Goes all the way round: objects are put into a bucket, backed up through the window, restored
// from the archive and compared byte by byte with what was put in.
TEST_P(ProjectEditorJourney, S3ProjectAgainstS3rverBacksUpTheBucket) {
  moor::testing::S3rverPeer s3("journey-bucket");
  MOOR_REQUIRE(s3.started(), "s3rver did not start");
  // The keys cover a nested folder, a space and a body of 300000 bytes. The first body is given
  // its length, 9, because it is raw data: four bytes that are not text and the five of " jpeg".
  const std::map<std::string, std::string> objects = {
      {"photos/a.jpg", std::string("\xff\xd8\xff\xe0 jpeg", 9)},
      {"photos/2024/b c.txt", "spaced name"},
      {"photos/big.bin", std::string(300000, 'b')},
  };
  for (const auto& [key, body] : objects) ASSERT_TRUE(s3.put_object(key, body));
  // Lies outside the "photos/" prefix used below, so a backup that ignored the prefix would
  // restore four objects instead of three.
  ASSERT_TRUE(s3.put_object("other/outside.txt", "not under the prefix"));
  // s3rver checks no signature: any secret signs, so it can differ from the
  // access key ID that the catalog keeps in clear.
  const std::string secret = "journey-S3-secret/Key+7";

  // The program trusts the server's per-run certificate as an extra
  // authority; certificates are still checked.
  BootSettings settings;
  settings.data_dir = m_dir / "data";
  settings.credential_store = m_store;
  settings.s3_ca_file = s3.ca_file();
  Journey journey("editor-s3", settings);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Bucket"));
  ASSERT_TRUE(press(journey, "choice-0-s3"));
  ASSERT_TRUE(journey.retype("field-host", "journey-bucket"));
  ASSERT_TRUE(journey.retype("field-s3_region", "us-east-1"));
  ASSERT_TRUE(journey.retype("field-s3_endpoint", s3.endpoint()));
  // For a bucket the root is the key prefix, and the host field above holds the bucket's name.
  ASSERT_TRUE(journey.retype("field-root", "photos/"));
  ASSERT_TRUE(journey.retype("field-username", "S3RVER"));
  // Last: a new access key ID or endpoint clears the typed secret.
  ASSERT_TRUE(journey.type("field-password", secret));
  journey.screenshot("form");

  ASSERT_TRUE(press(journey, "editor-test"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kConnectionVerified.str()));
  journey.screenshot("tested");
  ASSERT_TRUE(press(journey, "editor-save"));
  ASSERT_TRUE(notice_is(journey, moor::texts::kProjectSaved.str()));
  const std::string id = journey.state().screen.project_id;
  const moor::Profile project = stored_project(journey, id);
  EXPECT_EQ(project.source.kind, moor::SourceKind::S3);
  EXPECT_EQ(project.source.host, "journey-bucket");
  EXPECT_EQ(project.source.root, "photos/");
  EXPECT_EQ(project.source.s3.endpoint, s3.endpoint());
  EXPECT_EQ(project.source.username, "S3RVER");
  EXPECT_EQ(stored_secret(journey, *m_store, moor::desktop::kS3CredentialService, id), secret);

  ASSERT_TRUE(press(journey, "create-backup-" + id));
  ASSERT_TRUE(press(journey, "confirm-backup"));
  // Keeps a copy of the archive's record, since the overview it comes from can be replaced by the
  // next refresh.
  std::optional<moor::Snapshot> archive;
  ASSERT_TRUE(journey.wait_until(
      [&] {
        const AppState& s = journey.state();
        // While the job runs the overview may be missing or out of date, so it is read only when
        // nothing is going on.
        if (s.running_job || s.operation_label || !s.overview) return false;
        for (const moor::Snapshot& a : s.overview->archives)
          if (a.profile_id == id) archive = a;
        return archive.has_value();
      },
      "the project's archive"));
  // An archive in the list does not by itself mean a clean end, so the notice is checked as well
  // and its text printed if it is an error.
  EXPECT_FALSE(journey.state().notice_is_error) << journey.state().notice.value_or("");
  journey.screenshot("job-done");
  // The job ran on the Tasks screen; the project's page lists its archive.
  ASSERT_TRUE(press(journey, "nav-projects"));
  ASSERT_TRUE(press(journey, "project-link-" + id));
  ASSERT_TRUE(journey.wait_for("archive-" + archive->id));
  journey.screenshot("backed-up");

  // Beside the data folder and not in it, so the search for the secret at the end covers only what
  // the program wrote.
  fs::create_directories(m_dir / "restored");
  const std::map<std::string, std::string> restored = restored_objects(archive->path, m_dir / "restored");
  // Equal counts, together with every expected key being present, mean that nothing extra was
  // backed up. It is an ASSERT so that an empty restore stops here.
  ASSERT_EQ(restored.size(), objects.size());
  for (const auto& [key, body] : objects) {
    ASSERT_TRUE(restored.contains(key)) << key;
    // Compared as a plain condition so that a mismatch prints the key and the size and not 300000
    // bytes of content.
    EXPECT_TRUE(restored.at(key) == body) << key << ": " << restored.at(key).size() << " bytes restored";
  }
  // The secret key lives in the Secret Service alone: no file of the data
  // folder (catalog, logs, archive) holds it.
  EXPECT_FALSE(some_file_holds(m_dir / "data", secret));
}

// Each refusal of a bad field shows its text in the window's language as an
// error notice, and nothing starts: no operation, no project.
TEST_P(ProjectEditorJourney, BadFieldsAreRefusedWithTheirText) {
  Journey journey("editor-refusals", m_dir / "data", m_store);
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(press(journey, "add-project"));
  ASSERT_TRUE(journey.type("project-name", "Refused"));
  // Waits for exactly this text, so a different refusal ends in a timeout. Each call below expects
  // another text than the one before it; a repeated text would be matched by the notice still on
  // screen.
  auto refused = [&](std::string_view button, const std::string& text) {
    if (!press(journey, button)) return false;
    const bool shown = journey.wait_until([&] { return journey.state().notice == text; }, "the notice " + text);
    EXPECT_TRUE(journey.state().notice_is_error);
    EXPECT_FALSE(journey.state().operation_label) << "nothing starts";
    // A refused save must not leave a half-made project in the list.
    EXPECT_TRUE(journey.state().overview->projects.empty());
    return shown;
  };
  using moor::texts::kCheckField;
  ASSERT_TRUE(journey.retype("field-start_url", "https://example.com/"));
  // Starts with a valid number, so the refusal shows that the whole field is read and not just its
  // leading digits.
  ASSERT_TRUE(journey.retype("field-max_pages", "250 pages"));
  ASSERT_TRUE(refused("editor-save", moor::format_text(kCheckField, {{"label", moor::texts::kPageLimit.str()}})));
  journey.screenshot("page-limit");
  ASSERT_TRUE(journey.retype("field-max_pages", "+250"));

  ASSERT_TRUE(press(journey, "choice-0-sftp"));
  ASSERT_TRUE(journey.retype("field-host", "127.0.0.1"));
  // The two values just outside the range 1 to 65535 are refused in different words: 0 gets the
  // text about the range, while 65536 gets the general request to check the field.
  ASSERT_TRUE(journey.retype("field-port", "0"));
  ASSERT_TRUE(refused("fingerprint-site", moor::texts::kSshPortMustBeBetween1And65535.str()));
  ASSERT_TRUE(journey.retype("field-port", "65536"));
  ASSERT_TRUE(refused("fingerprint-site", moor::format_text(kCheckField, {{"label", moor::texts::kSshPort.str()}})));
  // The same 65536 under another button: asking for the fingerprint names the field as the SSH
  // port, and saving names it as the server port.
  ASSERT_TRUE(refused("editor-save", moor::format_text(kCheckField, {{"label", moor::texts::kServerPort.str()}})));
  journey.screenshot("port");
}

// Runs every test above twice, with "ru" or "en" at the end of its name, so one language can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Languages, ProjectEditorJourney, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey
