/*
 * Tests the backup preparation against a real catalog file, with an in-memory credential store and
 * a replaceable set of readings. The fixture saves one SFTP project through the catalog's own
 * connection, while the preparation reads over its separate one. A hook fired inside the secret
 * reading lets a test commit or cancel at the moment the consistency check has to notice. The
 * count of profile loads shows how many attempts were made.
 */
#include "moor-desktop/backup_management/backup_preflight.h"

#include <gtest/gtest.h>

#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kProject = "7c1f3d1e-1111-4aaa-8bbb-000000000001";
constexpr std::string_view kOther = "7c1f3d1e-1111-4aaa-8bbb-000000000002";

// Stands in for the catalog's readings: the profile row's text is the
// source kind ("!" marks an SFTP project whose host key is unconfirmed); the
// secret is read through the real credential rows, and a hook runs between
// the reads and their check.
class TestStore final : public PreflightStore {
 public:
  TestStore(std::filesystem::path folder, std::shared_ptr<platform::CredentialStore> credentials)
      : m_folder(std::move(folder)), m_credentials(std::move(credentials)) {}

  Result<std::optional<Profile>> load_profile(sql::Connection& db, std::string_view id) override {
    // Counted before the query, so an attempt that finds no row is counted too, and zero proves
    // that no attempt reached the project.
    ++profile_loads;
    auto row = TRY(db.query_optional<std::string>("SELECT json FROM profiles WHERE id=?1", id));
    if (!row) return std::optional<Profile>();
    Profile profile;
    profile.id = std::string(id);
    profile.source.kind =
        *row == "!" ? StoredKind<SourceKind>(SourceKind::Sftp) : StoredKind<SourceKind>::parse(*row);
    // The "!" project keeps its host key empty, which makes the fingerprint check refuse it.
    if (*row != "!") profile.source.host_key = "SHA256:confirmed";
    return std::optional<Profile>(std::move(profile));
  }
  Result<std::filesystem::path> archive_folder(sql::Connection&) override { return m_folder; }
  Result<BackupSecrets> read_secrets(sql::Connection& db, const Profile&) override {
    // The last argument tells whether the secret is required; false lets a missing one pass.
    SecretBuffer secret = TRY(read_connection_secret(db, *m_credentials, kSftpCredentialService, kProject, false));
    // Runs when the secret is already in hand, so a save made here leaves this attempt holding the
    // old secret, and the version check that follows must catch it.
    if (between_reads) between_reads();
    return BackupSecrets{std::move(secret), std::nullopt, std::nullopt};
  }

  std::function<void()> between_reads;
  int profile_loads = 0;

 private:
  std::filesystem::path m_folder;
  std::shared_ptr<platform::CredentialStore> m_credentials;
};

class BackupPreflightTest : public ::testing::Test {
 protected:
  BackupPreflightTest() {
    m_catalog = MUST(open_desktop_catalog(m_dir / "data"));
    // Without this mark each preparation would be refused before it opened the database.
    m_catalog->mark_recovery_inventory_loaded();
    std::filesystem::create_directories(m_dir / "archives here");
    save_project(kProject, "sftp", "pw-1");
  }

  // A project save through the catalog's own connection (a commit that the
  // preflight connection sees as a new data_version).
  void save_project(std::string_view id, std::string_view kind, std::string_view secret) {
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return save_with_connection_secrets(db, m_store, [&](PendingSecretChanges& pending) -> Result<void> {
        TRY(store_connection_secret(pending, db, kSftpCredentialService, id, SecretBuffer(secret)));
        // The replacement may write the very same JSON. When only the password changes, the
        // credential row is what lets the preparation tell the project was saved.
        TRY(db.execute("INSERT OR REPLACE INTO profiles(id,json) VALUES(?1,?2)", id, kind));
        return ok();
      });
    }));
  }

  Result<PreparedBackup> prepare(UiLanguage language = kUiEnglish) {
    return prepare_backup_inputs(language, *m_catalog, kProject, m_reads);
  }
  // Returns a fixed text on success, so a comparison with an expected error fails with a readable
  // message instead of touching a missing error.
  std::string failure(UiLanguage language = kUiEnglish) {
    auto result = prepare(language);
    return result ? std::string("(succeeded)") : result.error().text();
  }
  // Gives the secret or, when its reading failed, the error text, so one comparison covers both
  // states of the handed-over result.
  static std::string source_secret(const PreparedBackup& prepared) {
    return prepared.secrets ? std::string(prepared.secrets->source.view()) : prepared.secrets.error().text();
  }

  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
  std::shared_ptr<platform::fake::MemoryCredentialStore> m_store =
      std::make_shared<platform::fake::MemoryCredentialStore>();
  // The detour through ".." makes the path differ from its canonical form, so a test can see that
  // the preparation resolved it. Declared after m_dir and m_store because its initializer uses
  // both, and before the references bound to its members.
  TestStore m_reads{m_dir / "archives here" / ".." / "archives here", m_store};
  std::function<void()>& m_between_reads = m_reads.between_reads;
  int& m_profile_loads = m_reads.profile_loads;
  // Sets the thread's language around the test, so a preparation run in Russian can be checked for
  // putting English back.
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(BackupPreflightTest, QuietCatalogNeedsOneAttempt) {
  auto prepared = MUST(prepare());
  EXPECT_EQ(m_profile_loads, 1);
  EXPECT_EQ(prepared.profile.source.kind, SourceKind::Sftp);
  EXPECT_EQ(source_secret(prepared), "pw-1");
  EXPECT_EQ(prepared.archive_folder, std::filesystem::canonical(m_dir / "archives here"));
}

TEST_F(BackupPreflightTest, CommitToAnotherProjectBetweenTheReadsStillSucceeds) {
  // This commit changes the version but not the rows of kProject, so the reading must be accepted
  // on the first attempt.
  m_between_reads = [this] { save_project(kOther, "ftp", "other"); };
  auto prepared = MUST(prepare());
  EXPECT_EQ(m_profile_loads, 1);
  EXPECT_EQ(source_secret(prepared), "pw-1");
}

TEST_F(BackupPreflightTest, ProjectSavedDuringEveryAttemptFails) {
  int saves = 0;
  // The fixture saved "pw-1", so the three attempts save "pw-2", "pw-3" and "pw-4". The kind stays
  // "sftp" throughout, which leaves the credential rows as the only visible difference.
  m_between_reads = [&] { save_project(kProject, "sftp", "pw-" + std::to_string(++saves + 1)); };
  EXPECT_EQ(failure(), "The project changed during backup preparation. Start the backup again.");
  EXPECT_EQ(m_profile_loads, kPreflightAttempts);

  // Saved during the first attempt only: the second attempt reads the new state.
  m_profile_loads = 0;
  m_between_reads = [&] {
    // The counter is 1 during the first attempt and 2 during the second, so the second one meets a
    // quiet catalog and is accepted.
    if (m_profile_loads == 1) save_project(kProject, "sftp", "fresh");
  };
  auto prepared = MUST(prepare());
  EXPECT_EQ(m_profile_loads, 2);
  EXPECT_EQ(source_secret(prepared), "fresh");
}

TEST_F(BackupPreflightTest, RefusalsComeInTheGivenLanguage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string_view english;
    std::string_view russian;
  };
  // Each case breaks one thing and expects the matching refusal; the loop below repairs the
  // project and the folder before the next case.
  const Case cases[] = {
      {"local source", [this] { save_project(kProject, "local", "x"); },
       "Local folder connections have been removed. Choose a network source in the project options.",
       "Подключение «Папка» удалено. Выберите сетевой источник в параметрах проекта."},
      {"no project",
       [this] {
         MUST(m_catalog->with_connection([](sql::Connection& db) {
           // The row count is mapped to a plain value because only success matters here. Both
           // language runs then find no project, until the loop saves it again.
           return db.execute("DELETE FROM profiles").transform([](std::int64_t) { return 0; });
         }));
       },
       "Profile not found", "Профиль не найден"},
      {"archive folder gone", [this] { std::filesystem::remove(m_dir / "archives here"); },
       "The archive folder is unavailable (No such file or directory (os error 2)). Connect the drive or choose "
       "another folder in Settings.",
       "Папка архивов недоступна: No such file or directory (os error 2). Подключите диск или выберите другую "
       "папку в настройках."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(failure(kUiEnglish), c.english);
    EXPECT_EQ(failure(kUiRussian), c.russian);
    EXPECT_EQ(current_ui_language(), kUiEnglish) << "the thread's language is put back";
    save_project(kProject, "sftp", "pw-1");
    std::filesystem::create_directories(m_dir / "archives here");
  }
  // Kept outside the table because it is checked in one language only.
  save_project(kProject, "!", "pw");
  EXPECT_EQ(failure(), "Verify and confirm the SSH server fingerprint");
}

TEST_F(BackupPreflightTest, BeforeTheRecoveryInventoryNothingIsOpened) {
  // A fresh catalog without the recovery mark, unlike the fixture's.
  auto catalog = MUST(open_desktop_catalog(m_dir / "second"));
  // Even a missing catalog file is never reached.
  std::filesystem::remove(m_dir / "second" / "catalog.sqlite");
  auto result = prepare_backup_inputs(kUiEnglish, *catalog, kProject, m_reads);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Wait for Дорби to finish checking incomplete jobs");
  EXPECT_EQ(m_profile_loads, 0);
}

TEST_F(BackupPreflightTest, CancelledJobStopsBeforeAndAfterTheSecrets) {
  auto token = CancelToken::create();
  CancelScope scope(token);
  // The request comes after the secret was read, so the first preparation passes its opening check
  // and is stopped by the one after the secrets.
  m_between_reads = [&] { token->request_cancel(); };
  Result<PreparedBackup> during = prepare();
  ASSERT_FALSE(during);
  EXPECT_TRUE(is_cancelled_error(during.error()));
  EXPECT_EQ(during.error().text(), "The user stopped the backup");

  // The token stays cancelled, so this second run must stop at the opening check, before any
  // profile is loaded.
  m_profile_loads = 0;
  EXPECT_EQ(failure(), "The user stopped the backup");
  EXPECT_EQ(m_profile_loads, 0);
}

TEST_F(BackupPreflightTest, SecretReadFailureIsHandedToTheJobWithItsText) {
  // The job still starts, and fails with this text.
  m_store->fail_reads(true);
  // MUST shows that the preparation itself succeeds; the failure sits only in the secrets member.
  auto prepared = MUST(prepare());
  EXPECT_EQ(source_secret(prepared), "Could not read the connection password from the system credential store");
}

}  // namespace
}  // namespace moor::desktop
