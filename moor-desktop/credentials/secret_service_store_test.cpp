/*
 * Exercises the libsecret credential store alone and together with the catalog, with a working
 * Secret Service and without one. With the service, one test follows a single entry through its
 * life and another makes a save fail halfway, then looks for leftovers in the store and the
 * catalog. Without it, the last test starts this same binary again in sessions with no usable bus,
 * where an environment variable turns on the SecretServiceUnavailable test. The tests share no
 * fixture; names from unique() keep their entries apart in the one store.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/platform/credential_store.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/session_bus.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/catalog_schema.h"
#include "moor-desktop/credentials/connection_secrets.h"
#include "moor-desktop/credentials/credential_services.h"

// The libsecret store against a real Secret Service: gnome-keyring in a
// private D-Bus session that testing/peers/secret_service_session.sh starts
// around this test binary.

namespace moor::desktop {
namespace {

using platform::CredentialEntry;

// The process id separates runs that use the same store and the counter separates calls within one
// run: the third call in process 4242 with "project" gives "project-4242-3". The counter is not
// synchronised, so call this from one thread.
std::string unique(std::string_view stem) {
  static int counter = 0;
  return std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

TEST(SecretServiceStoreTest, WritesReadsReplacesAndDeletesEntries) {
  MOOR_REQUIRE(testing::in_private_session_bus(),
               "no Secret Service peer: run through testing/peers/secret_service_session.sh");
  auto store = platform::secret_service_store();
  const CredentialEntry entry{"app.quillmoor.desktop.ftp", unique("project") + "/account"};
  // Same account under another service, so a store that looked entries up by account alone would
  // find the first secret here.
  const CredentialEntry sibling{"app.quillmoor.desktop.sftp", entry.account};

  EXPECT_EQ(MUST(store->read(entry)), std::nullopt);
  // Removing an entry that does not exist is a success that reports false, not an error; MUST
  // covers the call and EXPECT_FALSE the answer.
  EXPECT_FALSE(MUST(store->remove(entry)));

  // Bytes that a text API would lose or change: NUL, quotes, newlines, UTF-8.
  static constexpr char kRaw[] = "p\0ss \"word\"\n\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C {}";
  // The length is passed because a string built from the pointer alone would stop at the NUL after
  // "p". The -1 drops the terminator that the literal adds.
  const std::string secret(kRaw, sizeof kRaw - 1);
  MUST(store->write(entry, SecretBuffer(secret)));
  EXPECT_EQ(MUST(store->read(entry))->view(), secret);
  EXPECT_EQ(MUST(store->read(sibling)), std::nullopt) << "service is part of the name";

  MUST(store->write(entry, SecretBuffer(std::string_view("replaced"))));
  EXPECT_EQ(MUST(store->read(entry))->view(), "replaced");
  // A default SecretBuffer is empty. Reading it back must give a present value with an empty view,
  // distinct from the nullopt of a missing entry.
  MUST(store->write(entry, SecretBuffer()));
  EXPECT_EQ(MUST(store->read(entry))->view(), "") << "an empty secret is still an entry";

  EXPECT_TRUE(MUST(store->remove(entry)));
  EXPECT_EQ(MUST(store->read(entry)), std::nullopt);
}

TEST(SecretServiceStoreTest, SaveFailingAfterOneSecretLeavesNothingBehind) {
  MOOR_REQUIRE(testing::in_private_session_bus(),
               "no Secret Service peer: run through testing/peers/secret_service_session.sh");
  UiLanguageScope english(kUiEnglish);
  testing::TempDir dir;
  sql::Connection db = MUST(sql::Connection::open(dir / "catalog.sqlite", sql::OpenMode::ReadWriteCreate));
  MUST(apply_catalog_schema(db, dir.path()));
  std::shared_ptr<platform::CredentialStore> store = platform::secret_service_store();
  const std::string project = unique("project");

  // A first save that works; its entry must survive the failed one.
  MUST(save_with_connection_secrets(db, store, [&](PendingSecretChanges& pending) -> Result<void> {
    return store_connection_secret(pending, db, kDatabaseCredentialService, project,
                                   SecretBuffer(std::string_view("db")));
  }));
  // The account is noted while the catalog still names it. After delete_profile_secrets it could
  // no longer be looked up, and the last check needs it to ask the store directly.
  const std::string kept = MUST(find_credential_account(db, kDatabaseCredentialService, project)).value();

  std::string written;
  Result<void> failed = save_with_connection_secrets(db, store, [&](PendingSecretChanges& pending) -> Result<void> {
    TRY(store_connection_secret(pending, db, kFtpCredentialService, project, SecretBuffer(std::string_view("ftp"))));
    // Taken from the pending list inside the save, because the failed save leaves no catalog row
    // from which the account could be learned.
    written = pending.changes().back().first.account;
    // Failing after the secret is already in the store is the case under test: the catalog can
    // roll back its row, but the store entry has to be deleted by the discard of the pending
    // changes.
    return Error("the profile row could not be written");
  });
  ASSERT_FALSE(failed);
  // Shows that the callback got past the secret write. If that write had failed, the checks for an
  // absent entry below would pass without testing anything.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(MUST(store->read({std::string(kFtpCredentialService), written})), std::nullopt);
  EXPECT_EQ(MUST(find_credential_account(db, kFtpCredentialService, project)), std::nullopt);
  // The secret of the earlier save must still be reachable through its catalog row, so the discard
  // may delete only what the failed save wrote.
  EXPECT_EQ(MUST(read_connection_secret(db, *store, kDatabaseCredentialService, project, true)).view(), "db");

  MUST(delete_profile_secrets(db, *store, project, {}));
  EXPECT_EQ(MUST(store->read({std::string(kDatabaseCredentialService), kept})), std::nullopt);
}

// The expected middle part of the error chain. The checks put the failed action before it and the
// system's text after it, joined by ": ".
constexpr std::string_view kUnavailableEn =
    "The system password store is not available. Start a Secret Service provider such as GNOME Keyring, KWallet "
    "or KeePassXC (install one if there is none) in a session with a D-Bus session bus";
constexpr std::string_view kUnavailableRu =
    "Хранилище паролей ОС недоступно. Запустите службу Secret Service, например GNOME Keyring, KWallet или "
    "KeePassXC (если её нет, установите), в сеансе с сессионной шиной D-Bus";

// Runs in a child of the test below, in a session whose bus leads nowhere:
// every call must fail, never fall back to another place, and the save must
// say in the user's language what to start, the system's text as the cause.
TEST(SecretServiceUnavailable, EveryCallFailsAndTheSaveSaysWhatToStart) {
  const char* mode = std::getenv("MOOR_EXPECT_NO_SECRET_SERVICE");
  // In an ordinary run of the whole binary the variable is unset and a Secret Service may be
  // present, so the test would fail there.
  if (mode == nullptr) GTEST_SKIP() << "runs as a child process";
  // Has to happen before the first store call, while no bus connection has been tried. The other
  // mode keeps its address, which points to a socket that does not exist.
  if (std::string_view(mode) == "no-bus-address") ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  UiLanguageScope english(kUiEnglish);
  auto store = platform::secret_service_store();
  const CredentialEntry entry{"app.quillmoor.desktop.s3", "p/a"};
  Result<void> written = store->write(entry, SecretBuffer(std::string_view("secret")));
  ASSERT_FALSE(written);
  EXPECT_TRUE(platform::credential_store_unreachable(written.error())) << written.error().text();
  // The system's wording depends on how the bus fails, so it is taken from the real error and
  // reused in the expected chains instead of being spelled out.
  const std::string system_text = written.error().text();
  std::cout << "system text: " << system_text << std::endl;
  EXPECT_FALSE(store->read(entry));
  EXPECT_FALSE(store->remove(entry));

  testing::TempDir dir;
  sql::Connection db = MUST(sql::Connection::open(dir / "catalog.sqlite", sql::OpenMode::ReadWriteCreate));
  MUST(apply_catalog_schema(db, dir.path()));
  const auto save = [&] {
    return save_with_connection_secrets(db, store, [&](PendingSecretChanges& pending) -> Result<void> {
      // The store fails here and TRY leaves the callback, so the insert below is not reached; the
      // row counts at the end confirm it.
      TRY(store_connection_secret(pending, db, kS3CredentialService, "p", SecretBuffer(std::string_view("s"))));
      TRY(db.execute("INSERT INTO profiles(id,json) VALUES('p','{}')"));
      return ok();
    });
  };
  Result<void> saved = save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().chain_text(), "Could not save the connection password to the system credential store: " +
                                            std::string(kUnavailableEn) + ": " + system_text);
  Result<void> probed = probe_credential_store(*store);
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().chain_text(),
            "Connection passwords cannot be saved now: " + std::string(kUnavailableEn) + ": " + system_text);
  {
    // The scope covers this block alone. The same save and probe run again, and just the two
    // translated parts of the chain change, while the system text stays as captured.
    UiLanguageScope russian(kUiRussian);
    EXPECT_EQ(save().error().chain_text(), "Не удалось сохранить пароль подключения в хранилище ОС: " +
                                               std::string(kUnavailableRu) + ": " + system_text);
    EXPECT_EQ(probe_credential_store(*store).error().chain_text(),
              "Пароли подключений сейчас не сохранить: " + std::string(kUnavailableRu) + ": " + system_text);
  }
  // Nothing was saved half: no credential row, no project row.
  EXPECT_EQ(MUST(db.query_one<int>("SELECT count(*) FROM profile_credentials")), 0);
  EXPECT_EQ(MUST(db.query_one<int>("SELECT count(*) FROM profiles")), 0);
}

// Runs the test above once per broken session, each in a child process, so that the changed
// environment does not touch this process or its own bus connection.
TEST(SecretServiceStoreTest, WithoutASecretServiceEveryCallFailsWithTheStoreText) {
  struct Session {
    const char* name;
    std::map<std::string, std::string> environment;
  };
  testing::TempDir dir;
  // Stays empty and serves as the whole PATH of the second session, so a lookup of dbus-launch
  // finds nothing.
  std::filesystem::create_directory(dir / "bin");
  const std::vector<Session> sessions{
      {"a bus address that leads nowhere",
       {{"MOOR_EXPECT_NO_SECRET_SERVICE", "bus-leads-nowhere"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}}},
      // GLib then tries to start a bus with dbus-launch, which is not there.
      {"no bus address and no dbus-launch",
       {{"MOOR_EXPECT_NO_SECRET_SERVICE", "no-bus-address"}, {"DISPLAY", ":99"}, {"PATH", (dir / "bin").string()}}},
  };
  char self[4096] = {};
  // readlink adds no terminator. The buffer starts zeroed and its last byte is kept out of the
  // call, so self ends in NUL even when 4095 bytes are filled.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  for (const Session& session : sessions) {
    SCOPED_TRACE(session.name);
    std::map<std::string, std::string> environment = session.environment;
    // Home and runtime directory lead into the temporary directory, so a fallback file written
    // under either would be found by the count below. insert keeps keys that the session has
    // already set.
    environment.insert({{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}});
    // The filter selects just the child's test; without it the child would run this test too and
    // start further children.
    auto child = testing::run_process({self, "--gtest_filter=SecretServiceUnavailable.*"}, "", environment);
    EXPECT_EQ(child.exit_status, 0) << child.out << child.err;
    // The exit status is not enough: a skipped test, or a filter that matches nothing, also exits
    // with 0. The summary line must say that one test passed.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  }
  // Nothing was written to a file in its place.
  std::size_t files = 0;
  // Directories such as "bin" are not counted, so the expected number is zero although the tree is
  // not empty.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0U);
}

}  // namespace
}  // namespace moor::desktop
