// The editor's connection check, crawl preview and save against a real
// catalog, the in-memory credential store and real peers on 127.0.0.1
// (OpenSSH's sshd, nginx, s3rver).

#include "moor-desktop/backup_management/project_check.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/s3_peers.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"

namespace moor::desktop {
namespace {

// Gives each test a new catalog in its own temporary directory and a new in-memory credential
// store. The members are initialised before the constructor body runs, so the catalog is opened
// with English already in force, and the expected texts can be compared literally.
class ProjectCheckTest : public ::testing::Test {
 protected:
  ProjectCheckTest() { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  Profile sftp_project(const testing::SshdPeer& sshd) const {
    Profile p;
    p.name = "Server";
    p.source = testing::sftp_source_of(sshd, sshd.data_dir().string());
    return p;
  }
  // An empty string means success, so one comparison covers both outcomes. A failure gives the
  // error with its causes. No secrets are typed and the default options apply.
  std::string check_error(Profile p) {
    auto checked = check_project_connection(*m_catalog, *m_store, std::move(p), {});
    return checked ? "" : checked.error().chain_text();
  }
  // Reads the row again on each call, so a test sees what the check wrote. The id must exist: the
  // optional is dereferenced untested.
  Profile stored(const std::string& id) {
    return *MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_profile(db, id); }));
  }

  // Declared first so that it is destroyed last, after the fixture has let go of the catalog
  // opened inside it.
  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(ProjectCheckTest, SftpProjectIsCheckedNewAndThenLockedOnceSaved) {
  testing::SshdPeer sshd;
  MOOR_REQUIRE(sshd.started(), "sshd did not start");
  Profile project = sftp_project(sshd);
  EXPECT_EQ(check_error(project), "") << "a new project can be checked";

  // Saving alone doesn't lock the type. The lock appears after the next check, which now finds a
  // row under this id.
  project.id = MUST(save_project(*m_catalog, m_store, project, {}));
  EXPECT_FALSE(stored(project.id).connection_locked);
  EXPECT_EQ(check_error(stored(project.id)), "");
  EXPECT_TRUE(stored(project.id).connection_locked);

  Profile other_kind = stored(project.id);
  other_kind.source.kind = SourceKind::Ftp;
  // Settings are validated before the lock is compared, so the edited profile has to pass that
  // step for the lock's refusal to show.
  other_kind.source.ftp.allow_insecure = true;
  EXPECT_EQ(check_error(other_kind), "The connection type is locked after the first successful connection");
}

// The S3 server's per-run certificate is trusted only when the options name
// its authority; without them the same check is refused.
TEST_F(ProjectCheckTest, S3ServerIsTrustedOnlyThroughTheOptionsAuthority) {
  testing::S3rverPeer s3("check-bucket");
  MOOR_REQUIRE(s3.started(), "s3rver did not start");
  ASSERT_TRUE(s3.put_object("a.txt", "a"));
  Profile project;
  project.name = "Bucket";
  project.source.kind = SourceKind::S3;
  project.source.host = "check-bucket";
  project.source.username = "S3RVER";
  project.source.s3.region = "us-east-1";
  project.source.s3.endpoint = s3.endpoint();
  // The project is never saved in this test, so the secret can only come from here.
  const SecretInputs typed{SecretBuffer(std::string_view("S3RVER")), std::nullopt, std::nullopt};

  ProjectCheckOptions options;
  options.s3_client.ca_file = s3.ca_file();
  options.s3_client.max_attempts = 1;
  auto trusted = check_project_connection(*m_catalog, *m_store, project, typed, options);
  EXPECT_TRUE(trusted) << trusted.error().chain_text();

  // The authority is the one thing changed between the two calls, so it alone accounts for the
  // refusal.
  options.s3_client.ca_file.reset();
  auto untrusted = check_project_connection(*m_catalog, *m_store, project, typed, options);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().chain_text(),
            "Could not list S3 objects: Check the storage endpoint, certificate, and network");
}

TEST_F(ProjectCheckTest, RefusalsComeBeforeAnyNetworkAccess) {
  Profile unconfirmed;
  unconfirmed.name = "Server";
  unconfirmed.source.kind = SourceKind::Sftp;
  unconfirmed.source.root = "/srv";
  unconfirmed.source.host = "127.0.0.1";
  unconfirmed.source.port = 1;  // nothing listens: a reached network step would fail otherwise
  unconfirmed.source.username = "u";
  EXPECT_EQ(check_error(unconfirmed), "Verify and confirm the SSH server fingerprint");

  // The copy still has no `database`, which the database-only kind requires.
  Profile no_database = unconfirmed;
  no_database.source.kind = SourceKind::Database;
  EXPECT_EQ(check_error(no_database), "Configure a database to use database-only mode");
}

TEST_F(ProjectCheckTest, PreviewListsTheSiteAndRefusesOverlongStartAddresses) {
  testing::NginxPeer nginx;
  MOOR_REQUIRE(nginx.started(), "nginx is missing");
  testing::write_file(nginx.site_dir() / "index.html", "<html><body><a href=a.html>a</a></body></html>");
  testing::write_file(nginx.site_dir() / "a.html", "<html><body>a</body></html>");
  SourceConfig source;
  source.kind = SourceKind::Http;
  source.root = "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/index.html";
  auto preview = preview_crawl(*m_catalog, *m_store, "", source, std::nullopt);
  ASSERT_TRUE(preview) << preview.error().chain_text();
  // The start page and the one page it links to.
  EXPECT_EQ(preview->urls.size(), 2U);

  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.http_port()) + "/?q=";
  // Pads the address to exactly 4096 bytes. With a five-digit port `base` is 26 bytes long, so
  // 4070 x's are added.
  source.root = base + std::string(4096 - base.size(), 'x');
  auto at_limit = preview_crawl(*m_catalog, *m_store, "", source, std::nullopt);
  // The server may turn down so long an address, so a failure is accepted here as long as it isn't
  // the length refusal. The error is read only when there is no preview.
  EXPECT_TRUE(at_limit || at_limit.error().text() != "The connection path is too long");
  source.root += "x";
  auto over = preview_crawl(*m_catalog, *m_store, "", source, std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().chain_text(), "The connection path is too long");
}

TEST_F(ProjectCheckTest, SaveAnswersTheIdOrOneTextWithItsCauses) {
  Profile project;
  // Two spaces are not accepted as a name, and the refusal carries no cause, so the window has a
  // single sentence to show.
  project.name = "  ";
  project.source.kind = SourceKind::Ftp;
  auto refused = save_project(*m_catalog, m_store, project, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Enter a project name of up to 200 characters");
  EXPECT_EQ(refused.error().cause(), nullptr);
  // The older secret entry is consulted for a stored FTPS project, and not when there is no stored
  // project at all.
  EXPECT_FALSE(reads_earlier_secret_service(std::nullopt));
  project.source.kind = SourceKind::Ftps;
  EXPECT_TRUE(reads_earlier_secret_service(project));
}

}  // namespace
}  // namespace moor::desktop
