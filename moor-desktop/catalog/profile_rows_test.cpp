/*
 * Checks how stored projects read back, when the connection type locks and which sources keep a
 * secret. The fixture opens a real catalog in a temporary folder, and its helpers write projects
 * and archives through the same connection the tested functions use. The last two tests need no
 * catalog and walk tables of cases instead.
 */
#include "moor-desktop/catalog/profile_rows.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

// The English wording, so a comparison with it holds only while an English language scope is
// active on the thread.
constexpr std::string_view kLockedText = "The connection type is locked after the first successful connection";

// The kind is passed as text and parsed, which lets a case use a spelling such as "SFTP" that
// differs from the usual one only in case.
Profile project(std::string id, std::string kind, bool with_database = false, bool locked = false) {
  Profile p;
  p.id = std::move(id);
  p.name = "Site " + p.id;
  p.domain = "example.test";
  p.source.kind = StoredKind<SourceKind>::parse(kind);
  p.source.root = "/var/www";
  if (with_database) p.database = DatabaseConfig{};
  p.connection_locked = locked;
  return p;
}

class ProfileRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_catalog = MUST(open_desktop_catalog(m_dir / "data")); }

  // Unwraps the result with MUST, so it suits only calls that have to succeed. Where a failure is
  // the expected outcome, call with_connection on the catalog directly, as save does.
  template <class F>
  auto with_db(F&& body) {
    return MUST(m_catalog->with_connection(std::forward<F>(body)));
  }
  void store(const Profile& p) {
    with_db([&](sql::Connection& db) -> Result<void> {
      return upsert_profile_row(db, p.id, TRY(write_profile_json(p)));
    });
  }
  std::optional<Profile> load(std::string_view id) {
    return with_db([&](sql::Connection& db) { return load_profile(db, id); });
  }
  void add_archive(std::string_view snapshot_id, std::string_view profile_id) {
    with_db([&](sql::Connection& db) -> Result<void> {
      // Only profile_id matters in this document, since the profile queries look up archives by
      // that JSON field; the creation time is a filler.
      TRY(db.execute("INSERT INTO snapshots(id,created_at,json) VALUES(?1,1,json_object('profile_id',?2))",
                     snapshot_id, profile_id));
      return ok();
    });
  }
  void run(std::string_view statements) {
    with_db([&](sql::Connection& db) { return db.execute_batch(statements); });
  }
  // What the project save does with the lock before it writes the row.
  Result<void> save(Profile updated) {
    // Load, check and upsert share one connection call. A refused change returns before the
    // upsert, so the stored row stays as it was.
    return m_catalog->with_connection([&](sql::Connection& db) -> Result<void> {
      const std::optional<Profile> stored = TRY(load_profile(db, updated.id));
      if (TRY(check_connection_type_lock(stored, updated))) updated.connection_locked = true;
      return upsert_profile_row(db, updated.id, TRY(write_profile_json(updated)));
    });
  }

  // Declared before the catalog because members are destroyed in reverse order: the fixture lets
  // go of the catalog before the folder is removed.
  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(ProfileRowsTest, LoadingAdjustsLockAndDatabaseByKindAndArchives) {
  // All three start with a database part and no lock. The first loses the database part, the
  // second gains the lock from its archive, and the third has an archive too but must come back
  // unchanged.
  store(project("web", "http", /*with_database=*/true));
  store(project("sftp", "sftp", true));
  store(project("old", "local", true));
  add_archive("s1", "sftp");
  add_archive("s2", "old");

  const std::vector<Profile> all = with_db([](sql::Connection& db) { return list_profiles(db); });
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, "web");  // row order
  EXPECT_EQ(all[0].database, std::nullopt);
  EXPECT_FALSE(all[0].connection_locked);
  EXPECT_EQ(all[1].id, "sftp");
  EXPECT_TRUE(all[1].connection_locked);  // it has an archive
  EXPECT_TRUE(all[1].database.has_value());
  EXPECT_EQ(all[2], project("old", "local", true));  // exactly as stored
  EXPECT_EQ(load("sftp"), all[1]);
  EXPECT_EQ(load("missing"), std::nullopt);

  // Without its last archive (and a document that still says false) it is unlocked again.
  run("DELETE FROM snapshots WHERE id='s1'");
  // The lock seen earlier was computed on reading and never written, so with the archive gone
  // false || false gives false.
  EXPECT_FALSE(load("sftp")->connection_locked);

  // A stored document that does not decode fails the whole list.
  run("INSERT INTO profiles(id,json) VALUES('broken','{\"id\":\"broken\"}')");
  // Goes around with_db because an error is expected here. The three readable projects do not
  // soften it: the result holds no partial list.
  Result<std::vector<Profile>> r = m_catalog->with_connection([](sql::Connection& db) { return list_profiles(db); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
}

TEST_F(ProfileRowsTest, TheConnectionTypeLocksAfterTheFirstSuccessfulConnection) {
  ASSERT_TRUE(save(project("p", "sftp")).has_value());
  // Before any connection the kind may change.
  ASSERT_TRUE(save(project("p", "ftp")).has_value());
  // Neither the stored document nor an archive sets the lock yet, so the second save replaced sftp
  // with ftp.
  EXPECT_EQ(load("p")->source.kind, SourceKind::Ftp);

  // A connection of a kind the user has since left changes nothing.
  with_db([](sql::Connection& db) { return lock_connection_type(db, "p", SourceKind::Sftp); });
  // The row says ftp by now, so the UPDATE for sftp matches no row and still reports success.
  EXPECT_FALSE(load("p")->connection_locked);
  with_db([](sql::Connection& db) { return lock_connection_type(db, "p", SourceKind::Ftp); });
  EXPECT_TRUE(load("p")->connection_locked);

  Result<void> r = save(project("p", "sftp"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), kLockedText);
  {
    UiLanguageScope russian(kUiRussian);
    // The text is picked when the error is made, so the same refusal reads differently inside this
    // scope.
    EXPECT_EQ(save(project("p", "s3")).error().text(),
              "Тип подключения закреплён после первого успешного подключения");
  }
  EXPECT_EQ(load("p")->source.kind, SourceKind::Ftp);

  // Other settings of the same kind save and stay locked.
  Profile edited = project("p", "ftp");
  // This copy is built with connection_locked false; save has to carry the lock over from the
  // stored project.
  edited.source.host = "files.example.test";
  ASSERT_TRUE(save(edited).has_value());
  // No archive exists in this test, so the lock can come only from the saved document.
  EXPECT_TRUE(load("p")->connection_locked);
  EXPECT_EQ(load("p")->source.host, "files.example.test");
}

TEST(ConnectionTypeLockTest, AppliesOnlyToStoredLockedNonLocalProjects) {
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* name;
    std::optional<Profile> stored;
    Profile updated;
    std::optional<bool> result;  // none: the locked error
  };
  // The stored project decides whether a lock applies. A change from "sftp" to "SFTP" counts as a
  // change of kind, while a locked "local" project may still move to sftp, because its kind does
  // not lock.
  const Case cases[] = {
      {"new project", std::nullopt, project("p", "ftp"), false},
      {"unlocked, kind changed", project("p", "sftp"), project("p", "ftp"), false},
      {"locked, same kind", project("p", "sftp", false, true), project("p", "sftp"), true},
      {"locked, kind changed", project("p", "sftp", false, true), project("p", "ftp"), std::nullopt},
      {"locked, kind differs in case", project("p", "sftp", false, true), project("p", "SFTP"), std::nullopt},
      {"locked local", project("p", "local", false, true), project("p", "sftp"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<bool> r = check_connection_type_lock(c.stored, c.updated);
    if (c.result) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), kLockedText);
    }
  }
}

TEST(SourceSecretTest, OnlyKindsThatSignInWithAStoredSecretKeepIt) {
  struct Case {
    const char* kind;
    const char* method;
    bool kept;
  };
  // Among these cases only sftp is tried with several methods, and there the agent alone keeps
  // nothing. The other kinds take "password" merely to fill the column.
  const Case cases[] = {
      {"s3", "password", true},         {"ftp", "password", true},   {"ftps", "password", true},
      {"sftp", "password", true},       {"sftp", "key", true},       {"sftp", "agent", false},
      {"kubernetes", "password", true}, {"http", "password", false}, {"local", "password", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.method);
    const SourceKind kind = StoredKind<SourceKind>::parse(c.kind);
    const SshAuthMethod method = StoredKind<SshAuthMethod>::parse(c.method);
    const std::optional<SecretBuffer> typed = SecretBuffer(std::string_view("hunter2"));
    // Compares addresses, not contents: the answer has to point into `typed` itself rather than at
    // a copy.
    EXPECT_EQ(secret_for_source(typed, kind, method), c.kept ? &*typed : nullptr);
    EXPECT_EQ(source_keeps_secret(kind, method), c.kept);
  }
  const std::optional<SecretBuffer> none;
  // Ftp does keep a secret, so null here can come only from the missing input.
  EXPECT_EQ(secret_for_source(none, SourceKind::Ftp, SshAuthMethod::Password), nullptr);
}

}  // namespace
}  // namespace moor::desktop
