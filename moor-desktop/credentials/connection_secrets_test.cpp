/*
 * Runs the save, read and delete functions against a real SQLite catalog in a temporary directory
 * and a memory store whose failures the tests script. The fixture's save() goes through
 * save_with_connection_secrets, so commit, rollback and the cleanup of entries are exercised
 * together. Tests then compare the account rows, the store's entries and the secret read back. The
 * last test needs no fixture and checks which legacy services a project layout yields.
 */
#include "moor-desktop/credentials/connection_secrets.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/catalog_schema.h"
#include "moor-desktop/credentials/credential_services.h"

// Catalog bookkeeping of connection secrets against the in-memory store,
// which scripts the store failures the real Secret Service cannot be made to
// produce on demand (the real store is exercised in secret_service_store_test).

namespace moor::desktop {
namespace {

using platform::CredentialEntry;
using platform::fake::MemoryCredentialStore;

constexpr std::string_view kProject = "0b6ad2a3-6d47-4c43-9e0d-6f8f2ab8a9d1";
constexpr std::string_view kSaveText = "Could not save the connection password to the system credential store";
constexpr std::string_view kReadText = "Could not read the connection password from the system credential store";

class ConnectionSecretsTest : public ::testing::Test {
 protected:
  ConnectionSecretsTest()
      : m_db(MUST(sql::Connection::open(m_dir / "catalog.sqlite", sql::OpenMode::ReadWriteCreate))) {
    // Must precede the first save(), which writes to profile_credentials and profiles.
    MUST(apply_catalog_schema(m_db, m_dir.path()));
  }

  // One project save that keeps the given secrets, through the save frame.
  Result<void> save(std::vector<std::pair<std::string_view, std::string_view>> secrets,
                    bool fail_profile_row = false) {
    return save_with_connection_secrets(m_db, m_store, [&](PendingSecretChanges& pending) -> Result<void> {
      // Secrets are stored in the order given, so a test that lets one write through knows which
      // secret fails. The profile row comes last, when every secret has been written and recorded.
      for (const auto& [service, secret] : secrets) {
        TRY(store_connection_secret(pending, m_db, service, kProject, SecretBuffer(secret)));
      }
      // The profile row; a broken statement stands for any later failure.
      TRY(m_db.execute(fail_profile_row ? "INSERT INTO no_such_table VALUES(1)"
                                        : "INSERT OR REPLACE INTO profiles(id,json) VALUES(?1,'{}')",
                       kProject));
      return ok();
    });
  }

  std::vector<std::tuple<std::string, std::string>> rows() {
    return MUST(m_db.query_all<std::tuple<std::string, std::string>>(
        "SELECT service, account FROM profile_credentials WHERE profile_id=?1 ORDER BY service", kProject));
  }
  // Turns a missing row into an empty string, while a database error still fails through MUST.
  std::string account(std::string_view service) {
    return MUST(find_credential_account(m_db, service, kProject)).value_or("");
  }
  // Suits only reads expected to succeed; tests of failures call read_connection_secret directly.
  // The text is copied into a std::string because view() points into a temporary buffer.
  std::string read(std::string_view service, bool required = false,
                   std::optional<std::string_view> fallback = std::nullopt) {
    return std::string(MUST(read_connection_secret(m_db, *m_store, service, kProject, required, fallback)).view());
  }

  // Declared before m_db because members are initialised in this order: the directory exists when
  // the constructor opens catalog.sqlite, and it is removed only after the connection closes.
  testing::TempDir m_dir;
  sql::Connection m_db;
  std::shared_ptr<MemoryCredentialStore> m_store = std::make_shared<MemoryCredentialStore>();
  // Keeps the language English for the whole test, as the expected error texts are English.
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(ConnectionSecretsTest, SavingTwiceLeavesOneEntryUnderTheSecondAccount) {
  MUST(save({{kFtpCredentialService, "first"}}));
  const std::string first = account(kFtpCredentialService);
  MUST(save({{kFtpCredentialService, "second"}}));
  const std::string second = account(kFtpCredentialService);

  ASSERT_NE(first, second);
  // The project id, "/", a lower-case version-4 UUID.
  ASSERT_EQ(second.size(), kProject.size() + 1 + 36);
  EXPECT_EQ(second.substr(0, kProject.size() + 1), std::string(kProject) + "/");
  // The version digit follows two groups and two hyphens, 8 + 1 + 4 + 1 = 14 characters into the
  // UUID, which here is position 36 + 1 + 14 = 51.
  EXPECT_EQ(second[kProject.size() + 1 + 14], '4');
  // The first account's entry must be gone: the second save queued it as replaced and removed it
  // after its commit.
  EXPECT_EQ(m_store->entries(), (std::vector<CredentialEntry>{{std::string(kFtpCredentialService), second}}));
  EXPECT_EQ(read(kFtpCredentialService), "second");
  EXPECT_EQ(rows().size(), 1U);
}

TEST_F(ConnectionSecretsTest, FailedSaveLeavesNeitherNewEntryNorChangedRows) {
  MUST(save({{kDatabaseCredentialService, "old-db"}}));
  const auto before_rows = rows();
  const auto before_entries = m_store->entries();

  struct Case {
    const char* name;
    std::size_t writes_before_failure;
    bool fail_profile_row;
    std::string_view text;
  };
  // In the first case the FTP secret is written and the database one refused, so the FTP entry has
  // to be discarded and its row rolled back. In the second both writes pass and the SQL fails, so
  // SQLite's own text arrives without the save text around it.
  for (const Case& c : {Case{"store fails on the second secret", 1, false, kSaveText},
                        Case{"both stored, then the profile row fails", 2, true, "no such table: no_such_table"}}) {
    SCOPED_TRACE(c.name);
    m_store->fail_writes_after(c.writes_before_failure);
    Result<void> saved =
        save({{kFtpCredentialService, "new-ftp"}, {kDatabaseCredentialService, "new-db"}}, c.fail_profile_row);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), c.text);
    EXPECT_EQ(rows(), before_rows);
    EXPECT_EQ(m_store->entries(), before_entries);
    // The old password is still readable because the new one went to another account and the
    // rollback restored the row naming the old one.
    EXPECT_EQ(read(kDatabaseCredentialService), "old-db");
  }
  // The store's own text stays a cause, never the secret.
  m_store->fail_writes_after(0);
  Result<void> saved = save({{kFtpCredentialService, "hunter2"}});
  ASSERT_FALSE(saved);
  ASSERT_NE(saved.error().cause(), nullptr);
  // Searches the whole chain, since a secret leaked into a cause would not show in text() alone.
  EXPECT_EQ(saved.error().chain_text().find("hunter2"), std::string::npos);
}

TEST_F(ConnectionSecretsTest, EntryOfAnEarlierVersionIsReadThenReplacedAfterTheCommit) {
  const CredentialEntry legacy{std::string(kSftpCredentialService), std::string(kProject)};
  // Puts the entry in the store without a catalog row, so the read below has to take the bare
  // project id path.
  m_store->put(legacy, "legacy");
  EXPECT_EQ(read(kSftpCredentialService), "legacy");

  MUST(save({{kSftpCredentialService, "fresh"}}));
  // With no recorded account, the save treated the bare project id entry as the one replaced and
  // deleted it after the commit.
  EXPECT_FALSE(m_store->secret_of(legacy));
  EXPECT_EQ(read(kSftpCredentialService), "fresh");
  EXPECT_EQ(m_store->entries().size(), 1U);
}

TEST_F(ConnectionSecretsTest, ReplacedEntryThatCannotBeDeletedStaysUnreferenced) {
  MUST(save({{kS3CredentialService, "one"}}));
  const CredentialEntry old{std::string(kS3CredentialService), account(kS3CredentialService)};
  m_store->fail_remove_of(old);
  // Still succeeds, because the catalog is committed before the old entry is removed and the save
  // frame returns ok whatever becomes of that removal.
  MUST(save({{kS3CredentialService, "two"}}));
  EXPECT_EQ(m_store->secret_of(old), "one");
  EXPECT_EQ(read(kS3CredentialService), "two");
}

TEST_F(ConnectionSecretsTest, FtpsFallbackOnlyWithoutARecordedAccount) {
  m_store->put({std::string(kFtpCredentialService), std::string(kProject)}, "from-ftp");
  EXPECT_EQ(read(kFtpsCredentialService, true, kFtpCredentialService), "from-ftp");
  // Without a fallback service the FTP entry is not looked at, and a missing optional secret reads
  // as empty.
  EXPECT_EQ(read(kFtpsCredentialService, false), "");

  // A recorded FTPS account whose entry is gone: the FTP entry is not consulted.
  MUST(m_db.execute("INSERT INTO profile_credentials(profile_id,service,account) VALUES(?1,?2,?3)", kProject,
                    kFtpsCredentialService, std::string(kProject) + "/gone"));
  // The recorded account alone rules out the fallback, although the FTP entry is still in the
  // store.
  EXPECT_EQ(read(kFtpsCredentialService, false, kFtpCredentialService), "");
  Result<SecretBuffer> required =
      read_connection_secret(m_db, *m_store, kFtpsCredentialService, kProject, true, kFtpCredentialService);
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().text(), kReadText);
}

TEST_F(ConnectionSecretsTest, MissingSecretIsEmptyUnlessRequiredAndStoreFailuresAreReadFailures) {
  EXPECT_EQ(read(kKubernetesCredentialService), "");
  Result<SecretBuffer> required =
      read_connection_secret(m_db, *m_store, kKubernetesCredentialService, kProject, true);
  ASSERT_FALSE(required);
  EXPECT_EQ(required.error().text(), kReadText);
  EXPECT_EQ(required.error().cause(), nullptr);

  m_store->fail_reads(true);
  // Fails although the secret is not required: that flag only decides what a missing entry means,
  // not what a store failure means.
  Result<SecretBuffer> failed = read_connection_secret(m_db, *m_store, kKubernetesCredentialService, kProject, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), kReadText);
  ASSERT_NE(failed.error().cause(), nullptr);
  // The store's text is the direct cause, so this scripted failure does not count as an
  // unreachable store; otherwise the explanation would stand between them.
  EXPECT_EQ(failed.error().cause()->text(), "Memory credential store lookup: scripted failure");

  // Overrides the fixture's English until the end of the test; reads are still set to fail, so the
  // same error is produced in Russian.
  UiLanguageScope russian(kUiRussian);
  Result<SecretBuffer> in_russian = read_connection_secret(m_db, *m_store, kHttpCredentialService, kProject, false);
  ASSERT_FALSE(in_russian);
  EXPECT_EQ(in_russian.error().text(), "Не удалось прочитать пароль подключения из хранилища ОС");
}

TEST_F(ConnectionSecretsTest, DeletingAProjectRemovesRecordedAndLegacyEntriesThenRows) {
  MUST(save({{kFtpsCredentialService, "ftps"}, {kDatabaseCredentialService, "db"}}));
  m_store->put({std::string(kFtpCredentialService), std::string(kProject)}, "legacy-ftp");
  // Belongs to another project id and has to survive every delete below.
  m_store->put({"app.quillmoor.desktop.ftp", "other-project"}, "not ours");
  const auto legacy = legacy_secret_services({.source_kind = SourceKind::Ftps, .has_database = true});

  // A failing delete stops before the rows go, so a retry still knows the accounts.
  m_store->fail_remove_of({std::string(kDatabaseCredentialService), account(kDatabaseCredentialService)});
  ASSERT_FALSE(delete_profile_secrets(m_db, *m_store, kProject, legacy));
  // Holds whichever entry is tried first: the query sets no order, so the FTPS entry may or may
  // not be gone by now, but both rows remain.
  EXPECT_EQ(rows().size(), 2U);

  // The retry passes only if the scripted failure applies to a single removal, and it also copes
  // with an entry that the first run already deleted.
  MUST(delete_profile_secrets(m_db, *m_store, kProject, legacy));
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(m_store->entries(), (std::vector<CredentialEntry>{{"app.quillmoor.desktop.ftp", "other-project"}}));

  // Entries already gone: still succeeds and removes the rows.
  MUST(m_db.execute("INSERT INTO profile_credentials(profile_id,service,account) VALUES(?1,?2,?3)", kProject,
                    kS3CredentialService, "gone"));
  MUST(delete_profile_secrets(m_db, *m_store, kProject, legacy));
  EXPECT_TRUE(rows().empty());
}

TEST(CredentialServicesTest, LegacyServicesFollowTheProjectLayout) {
  struct Case {
    const char* name;
    ProjectSecretLayout layout;
    std::vector<std::string> services;
  };
  const std::string p(kCredentialServicePrefix);
  // Vectors compare element by element, so order counts: ftps lists its own service before ftp. A
  // key sign-in yields ssh-key instead of sftp, and a database reusing the source's SSH adds no
  // SSH service of its own.
  const Case cases[] = {
      {"http alone", {.source_kind = SourceKind::Http}, {}},
      {"sftp key", {.source_kind = SourceKind::Sftp, .source_key_authentication = true}, {p + "ssh-key"}},
      {"ftps", {.source_kind = SourceKind::Ftps}, {p + "ftps", p + "ftp"}},
      {"s3 with database over its own ssh key",
       {.source_kind = SourceKind::S3,
        .has_database = true,
        .database_transport = DatabaseTransport::SshTunnel,
        .database_ssh_key_authentication = true},
       {p + "database", p + "database-ssh-key"}},
      {"sftp with database reusing the source ssh",
       {.source_kind = SourceKind::Sftp,
        .has_database = true,
        .database_transport = DatabaseTransport::Ssh,
        .database_reuses_source_ssh = true},
       {p + "sftp", p + "database"}},
      {"direct database",
       {.source_kind = SourceKind::Ftp, .has_database = true, .database_transport = DatabaseTransport::Direct},
       {p + "ftp", p + "database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(legacy_secret_services(c.layout), c.services);
  }
  // A local source is answered with the SFTP service too, so the result does not tell whether a
  // source keeps a secret; the caller has to know that beforehand.
  EXPECT_EQ(source_credential_service(SourceKind::Local, false), kSftpCredentialService);
}

}  // namespace
}  // namespace moor::desktop
