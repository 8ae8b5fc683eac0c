/*
 * Tests what a save accepts and what it leaves behind in the catalog and the credential store.
 * Each test starts with an empty catalog in its own temporary folder and an empty in-memory store,
 * saves through the fixture, then compares the error text, the credential rows and the store's
 * entries. The main thread through them is that rows and entries agree: a replaced secret
 * disappears, and a refused or failed save changes neither side. Two small builders give valid
 * projects that the tests alter one setting at a time.
 */
#include "moor-desktop/profiles/project_save.h"

#include <gtest/gtest.h>

#include <functional>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "moor-desktop/catalog/profile_rows.h"
#include "moor-desktop/credentials/credential_services.h"

// Saves against a real catalog in a temporary data folder and the in-memory
// credential store (scripted write failures stand in for a failing store).

namespace moor::desktop {
namespace {

// The id is empty, so the first save makes a new project. Tests for other kinds start from this
// one and overwrite the fields that differ. The Cyrillic name also takes non-ASCII text through
// the save and the load.
Profile sftp_project() {
  Profile p;
  p.name = "Сайт";
  p.source.kind = SourceKind::Sftp;
  p.source.root = "/srv/www";
  p.source.host = "127.0.0.1";
  p.source.username = "deploy";
  return p;
}

// The capital letter in the host is there for the test that expects the root to come back in lower
// case.
Profile http_project(bool basic) {
  Profile p;
  p.name = "site";
  p.source.kind = SourceKind::Http;
  p.source.root = "https://Example.com/start";
  p.source.username = "ann";
  p.source.http.basic_auth = basic;
  return p;
}

std::optional<SecretBuffer> typed(std::string_view s) { return SecretBuffer(s); }

// Holds one catalog and one store per test. Saves, loads and row queries all go through these two,
// so a test can save several times and see the combined effect.
class ProjectSaveTest : public ::testing::Test {
 protected:
  ProjectSaveTest() { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  // The profile is passed by value, so the caller's object does not receive the new id. A test
  // that wants to save the same project again has to set the id from the result or load the
  // project.
  Result<std::string> save(Profile p, SecretInputs s = {}) {
    return save_profile_with_secrets(*m_catalog, m_store, std::move(p), std::move(s));
  }
  // Empty means the save succeeded. Otherwise the text includes the causes, not just the outermost
  // message.
  std::string error_of(Profile p, SecretInputs s = {}) {
    auto r = save(std::move(p), std::move(s));
    return r ? "" : r.error().chain_text();
  }
  // Only for a project that exists: the optional is dereferenced without a check.
  Profile load(const std::string& id) {
    return *MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_profile(db, id); }));
  }
  // Sorted by service, so two results can be compared directly.
  std::vector<std::tuple<std::string, std::string>> credential_rows() {
    return MUST(m_catalog->with_connection([](sql::Connection& db) {
      return db.query_all<std::tuple<std::string, std::string>>(
          "SELECT service,account FROM profile_credentials ORDER BY service");
    }));
  }

  // Declared before the catalog, so it is destroyed after it and the folder outlives the open
  // database.
  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  // The expected errors are English texts. The scope is in place before the constructor body opens
  // the catalog and lasts as long as the fixture.
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(ProjectSaveTest, NamesDomainsAndIdsAreCheckedFirst) {
  struct Case {
    const char* name;
    std::string project_name;
    std::size_t domain_bytes;
    std::string id;
    std::string error;
  };
  // Each letter takes two bytes in UTF-8, so this name has 200 characters but 400 bytes. Its
  // acceptance shows that the name limit counts characters, while the domain limit below counts
  // bytes.
  std::string cyrillic200;
  for (int i = 0; i < 200; ++i) cyrillic200 += "ж";
  const std::vector<Case> cases = {
      {"200 Cyrillic letters", cyrillic200, 500, "", ""},
      {"201 characters", cyrillic200 + "ж", 0, "", "Enter a project name of up to 200 characters"},
      {"white space only", " \t\u3000", 0, "", "Enter a project name of up to 200 characters"},
      {"domain of 501 bytes", "x", 501, "", "The domain field is too long"},
      {"id that is no UUID", "x", 0, "not-a-uuid", "invalid character: found `n` at 1"},
      {"braced id kept as given", "x", 0, "{AAAAAAAA-0000-4000-8000-000000000001}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p = sftp_project();
    p.name = c.project_name;
    p.domain = std::string(c.domain_bytes, 'd');
    p.id = c.id;
    auto saved = save(p);
    EXPECT_EQ(saved ? "" : saved.error().text().substr(0, c.error.size()), c.error);
    if (saved) {
      // A generated id must already be in the form that parsing and printing give. A supplied id
      // must come back exactly as it was typed, braces included.
      EXPECT_EQ(*saved, c.id.empty() ? MUST(Uuid::parse(*saved)).to_string() : c.id);
    }
  }
}

TEST_F(ProjectSaveTest, ASecondSaveReplacesTheEntryAfterItsCommit) {
  const std::string id = MUST(save(sftp_project(), {typed("pw"), {}, {}}));
  // Loading brings the id along, so the next save updates this project instead of making a second
  // one.
  Profile again = load(id);
  MUST(save(again, {typed("pw"), {}, {}}));
  const auto entries = m_store->entries();
  // The password is the same both times, so only the count shows that the first entry was removed:
  // without that there would be two.
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].service, kSftpCredentialService);
  // The row must name the account of the entry that is left; a row still naming the removed one
  // would make the password unreachable.
  EXPECT_EQ(credential_rows(), (std::vector<std::tuple<std::string, std::string>>{
                                   {std::string(kSftpCredentialService), entries[0].account}}));
  EXPECT_EQ(m_store->secret_of(entries[0]), "pw");

  // Agent sign-in keeps no source secret, even a typed one.
  Profile agent = again;
  agent.source.auth.method = SshAuthMethod::Agent;
  MUST(save(agent, {typed("ignored"), {}, {}}));
  // The one entry is still the password from before: an Agent save neither adds the typed secret
  // nor removes the stored one.
  EXPECT_EQ(m_store->entries().size(), 1U);
}

TEST_F(ProjectSaveTest, AFailedSaveLeavesStoreAndCatalogAsTheyWere) {
  Profile p = sftp_project();
  p.database = DatabaseConfig{};
  // A direct connection has no SSH secret of its own, so a save writes exactly two secrets: the
  // source's, then the database's.
  p.database->transport = DatabaseTransport::Direct;
  p.database->tls_mode = DatabaseTlsMode::Disable;
  p.database->username = "root";
  p.database->name = "shop";
  const std::string id = MUST(save(p, {typed("old-ssh"), typed("old-db"), {}}));
  // Entries include the account names, so the comparison below would also notice an old secret
  // stored again under a new account.
  const auto before_entries = m_store->entries();
  const auto before_rows = credential_rows();

  Profile changed = load(id);
  changed.name = "renamed";
  m_store->fail_writes_after(1);  // the source secret is written, the database password is not
  EXPECT_TRUE(error_of(changed, {typed("new-ssh"), typed("new-db"), {}})
                  .starts_with("Could not save the connection password to the system credential store"));
  // The new source secret had already been written when the second write failed, so equality here
  // means that it was taken out again.
  EXPECT_EQ(m_store->entries(), before_entries);
  EXPECT_EQ(credential_rows(), before_rows);
  // The secrets are stored before the project row, so the failure comes before the new name is
  // written.
  EXPECT_EQ(load(id).name, "Сайт");
}

TEST_F(ProjectSaveTest, ADeletedProjectsIdIsNotSavedAgain) {
  const std::string id = MUST(save(sftp_project(), {typed("pw"), {}, {}}));
  // Stands for an editor that still holds the project, with its id, while the project is deleted.
  Profile left_open = load(id);
  // What deleting the project leaves in the catalog: no rows, its id kept
  // as deleted.
  MUST(m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
    TRY(db.execute("DELETE FROM profile_credentials WHERE profile_id=?1", id));
    TRY(db.execute("DELETE FROM profiles WHERE id=?1", id));
    TRY(db.execute("INSERT INTO deleted_profiles(id) VALUES(?1)", id));
    return ok();
  }));
  // The statements above touch only the catalog, so the first save's password is still in the
  // store. The later check therefore compares with this snapshot and does not expect an empty
  // store.
  const auto entries_before = m_store->entries();

  left_open.name = "renamed";
  // Without the check for deleted ids the save would treat this as a new project, since no stored
  // row is found under the id.
  EXPECT_EQ(error_of(left_open, {typed("new pw"), {}, {}}), "Project not found");
  EXPECT_FALSE(MUST(m_catalog->with_connection([&](sql::Connection& db) { return load_profile(db, id); })));
  EXPECT_TRUE(credential_rows().empty());
  EXPECT_EQ(m_store->entries(), entries_before) << "no secret is written for a deleted project";
}

TEST_F(ProjectSaveTest, WithoutACredentialStoreNothingOfTheProjectIsSaved) {
  // A scripted fault: the memory store plays a session in which no Secret
  // Service answers (the real store's case is in the credentials tests).
  m_store->set_unreachable(true);
  // The whole chain is compared: the save's own message, then the advice about the missing
  // service, then the cause given by the memory store.
  EXPECT_EQ(error_of(sftp_project(), {typed("pw"), {}, {}}),
            "Could not save the connection password to the system credential store: The system password store is "
            "not available. Start a Secret Service provider such as GNOME Keyring, KWallet or KeePassXC (install "
            "one if there is none) in a session with a D-Bus session bus: Memory credential store: scripted "
            "absence");
  // Counts the rows directly because the id made for the refused project is never returned.
  EXPECT_EQ(MUST(m_catalog->with_connection(
                [](sql::Connection& db) { return db.query_one<int>("SELECT count(*) FROM profiles"); })),
            0);
  EXPECT_TRUE(credential_rows().empty());
  EXPECT_TRUE(m_store->entries().empty());
}

TEST_F(ProjectSaveTest, KindRules) {
  // Reusing the source's SSH connection needs an SFTP source.
  Profile ftps = sftp_project();
  ftps.source.kind = SourceKind::Ftps;
  ftps.source.port = 21;
  ftps.database = DatabaseConfig{};
  ftps.database->username = "root";
  ftps.database->name = "shop";
  // Set while the database is otherwise filled in, so the source kind is what the save objects to.
  ftps.database->use_source_ssh = true;
  EXPECT_EQ(error_of(ftps), "You can reuse an SSH connection only with an SFTP source");

  // S3: a typed key with a space is refused; a changed access key ID or
  // endpoint needs the key again.
  Profile s3 = sftp_project();
  s3.source.kind = SourceKind::S3;
  s3.source.host = "bucket-one";
  s3.source.username = "AKIA1";
  s3.source.s3.region = "us-east-1";
  EXPECT_EQ(error_of(s3, {typed("with space"), {}, {}}), "Enter the secret access key for this S3 connection");
  // From here `s3` has the stored id, so the later saves are compared with this version.
  s3.id = MUST(save(s3, {typed("secret"), {}, {}}));
  // Types no key and still succeeds, because the access key ID and the endpoint are those the
  // stored key was saved with.
  MUST(save(s3));
  // A copy under the same id, so the changed access key ID is the only difference from the stored
  // project.
  Profile other_key = s3;
  other_key.source.username = "AKIA2";
  EXPECT_EQ(error_of(other_key), "Enter the secret access key for this S3 connection");
  // `s3` itself still has AKIA1, so this time the endpoint alone makes the save ask for the key.
  s3.source.s3.endpoint = "https://s3.example";
  EXPECT_EQ(error_of(s3), "Enter the secret access key for this S3 connection");

  // Kubernetes: the archive password has at least 12 characters; a save
  // that types none keeps the stored one.
  const std::filesystem::path kubeconfig = m_dir / "kubeconfig";
  testing::write_file(kubeconfig, "apiVersion: v1\n");
  Profile cluster = sftp_project();
  cluster.source.kind = SourceKind::Kubernetes;
  cluster.source.root = kubeconfig.string();
  cluster.source.username = "test-context";
  cluster.source.host = "";
  // "eleven char" has 11 characters and "twelve chars" has 12, which puts the two saves on either
  // side of the limit.
  EXPECT_EQ(error_of(cluster, {typed("eleven char"), {}, {}}),
            "The archive password must contain at least 12 characters");
  cluster.id = MUST(save(cluster, {typed("twelve chars"), {}, {}}));
  // Nothing is typed, so the stored password is fetched and put through the same length check
  // again.
  MUST(save(cluster));

  // HTTP: the root is normalised, the domain filled, a database dropped; the
  // credentials are emptied when Basic is switched off.
  Profile http = http_project(true);
  http.database = DatabaseConfig{};
  // The project is new and no password is typed, so there is neither a typed nor a stored one to
  // use.
  EXPECT_EQ(error_of(http), "Enter the HTTP Basic password for this address and username");
  const std::string id = MUST(save(http, {typed("{\"password\":\"pw\"}"), {}, {}}));
  Profile stored = load(id);
  EXPECT_EQ(stored.source.root, "https://example.com/start");
  EXPECT_EQ(stored.domain, "example.com");
  EXPECT_FALSE(stored.database);
  // Looks the account up anew on each call, because every stored secret gets a fresh account.
  // Empty when there is no HTTP row.
  auto http_account = [&] {
    for (const auto& [service, account] : credential_rows()) {
      if (service == kHttpCredentialService) return account;
    }
    return std::string();
  };
  const std::string account = http_account();
  // Searches for the quoted password instead of comparing the whole text, so the test does not
  // depend on the layout of the stored document.
  EXPECT_NE(m_store->secret_of({std::string(kHttpCredentialService), account})->find("\"pw\""), std::string::npos);
  // `stored` was loaded and has the project's id, so this save sees that Basic was on before and
  // takes the branch that empties the credentials.
  stored.source.http.basic_auth = false;
  MUST(save(stored));
  EXPECT_NE(http_account(), account);
  // Switching off does not remove the row: it now names a new account whose secret is the empty
  // string, and the old account's entry is gone.
  EXPECT_EQ(m_store->secret_of({std::string(kHttpCredentialService), http_account()}), "");
  EXPECT_FALSE(m_store->secret_of({std::string(kHttpCredentialService), account}));
}

// The bucket and crawl settings are the sources' own rules, also for a
// project that never went through the editor; nothing is stored.
TEST_F(ProjectSaveTest, BucketAndCrawlSettingsOutsideTheirRulesAreRefused) {
  Profile s3 = sftp_project();
  s3.source.kind = SourceKind::S3;
  s3.source.root = "";
  s3.source.host = "bucket-one";
  s3.source.username = "AKIA1";
  s3.source.s3.region = "us-east-1";
  s3.source.s3.endpoint = "https://s3.example";
  struct Case {
    const char* name;
    Profile project;
    // Breaks one setting of an otherwise valid project, so the expected error can be traced to
    // that setting alone.
    std::function<void(Profile&)> change;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"upper-case bucket", s3, [](Profile& p) { p.source.host = "Bucket-One"; },
       "Enter the name of a general purpose S3 bucket"},
      {"no region", s3, [](Profile& p) { p.source.s3.region = ""; }, "Enter the S3 region"},
      {"plain HTTP endpoint", s3, [](Profile& p) { p.source.s3.endpoint = "http://s3.example"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"no access key ID", s3, [](Profile& p) { p.source.username = ""; }, "Enter an S3 access key ID"},
      {"no pages", http_project(false), [](Profile& p) { p.source.http.max_pages = 0; },
       "Set an HTTP page limit between 1 and 1000"},
      {"17 parallel downloads", http_project(false), [](Profile& p) { p.source.http.parallel_downloads = 17; },
       "Set between 1 and 16 parallel HTTP downloads"},
      {"Basic over plain HTTP", http_project(true), [](Profile& p) { p.source.root = "http://example.com/"; },
       "Use an HTTPS start URL for HTTP Basic and cookies"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const, so the change is made to a copy.
    Profile p = c.project;
    c.change(p);
    // A secret is typed in every case, so a missing password or key cannot be the reason for the
    // refusal.
    EXPECT_EQ(error_of(p, {typed("{\"password\":\"pw\"}"), {}, {}}), c.error);
  }
  // Checked once after all seven cases: an entry or row left by any of the refused saves would
  // show up here.
  EXPECT_TRUE(m_store->entries().empty());
  EXPECT_TRUE(credential_rows().empty());
  // The same settings within their rules are saved.
  MUST(save(s3, {typed("secret"), {}, {}}));
}

}  // namespace
}  // namespace moor::desktop
