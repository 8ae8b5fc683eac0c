/*
 * Opens real catalog folders inside a temporary directory and checks what opening leaves on disk,
 * which opens are refused and with what text, and how the handle behaves afterwards. Catalog files
 * are prepared and inspected through SQLite connections separate from the catalog's own, so its
 * answers are compared with what is stored. The fixture sets English for its tests, and nested
 * Russian scopes check translated refusals. A live handle holds the folder's lock, so a test has
 * to drop it before the same folder can be opened again.
 */
#include "moor-desktop/catalog/desktop_catalog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/ui_language_setting.h"

namespace moor::desktop {
namespace {

constexpr std::string_view kInstanceText = "Another instance of Дорби is using this catalog";
constexpr std::string_view kNewerText =
    "A newer version of Дорби created this catalog. Open it with that version or later.";

class DesktopCatalogTest : public ::testing::Test {
 protected:
  // The fixture does not create this folder. Some tests rely on open_desktop_catalog making it,
  // others first put a prepared file or a link there.
  std::filesystem::path data() const { return m_dir / "data"; }

  // A catalog file left by an earlier (or later) build: a version and
  // whatever statements it had run.
  void make_catalog(std::int64_t version, std::string_view statements = "") {
    std::filesystem::create_directories(data());
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadWriteCreate));
    MUST(db.execute_batch(std::string(statements) + ";PRAGMA user_version=" + std::to_string(version)));
  }

  // Reads one value from the catalog file with a connection of its own.
  template <class T>
  T read(std::string_view query) {
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadOnly));
    return MUST(db.query_one<T>(query));
  }

  std::vector<std::string> schema_names() {
    sql::Connection db = MUST(sql::Connection::open(data() / "catalog.sqlite", sql::OpenMode::ReadOnly));
    // Leaves out SQLite's internal objects, such as the automatic indexes behind primary keys.
    // Rows read like "table jobs", but the order is by name without the type.
    return MUST(db.query_all<std::string>(
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
  }

  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(DesktopCatalogTest, FreshCatalogHasEveryTableAndVersion3) {
  // Three levels that do not exist yet, so opening has to create the parents too.
  const auto nested = m_dir / "a/b/data";
  {
    auto catalog = MUST(open_desktop_catalog(nested));
    EXPECT_EQ(catalog->data_folder(), std::filesystem::canonical(nested));
    for (const char* name : {"archives", "work", "catalog.sqlite", "desktop-catalog.lock"}) {
      EXPECT_TRUE(std::filesystem::exists(nested / name)) << name;
    }
    // synchronous and busy_timeout belong to a connection, not to the file. They have to be asked
    // through the catalog's own connection; read() would report the values of its fresh one.
    auto settings =
        MUST(catalog->with_connection([](sql::Connection& db) -> Result<std::tuple<std::string, int, int>> {
          return std::make_tuple(TRY(db.query_one<std::string>("PRAGMA journal_mode")),
                                 TRY(db.query_one<int>("PRAGMA synchronous")),
                                 TRY(db.query_one<int>("PRAGMA busy_timeout")));
        }));
    EXPECT_EQ(settings, std::make_tuple(std::string("wal"), 2, 5000));  // 2: FULL
    EXPECT_FALSE(catalog->recovery_inventory_loaded());
    EXPECT_FALSE(catalog->recovery_finished());
  }
  // The block above has closed the catalog, so the folder can move to where schema_names() and
  // read() look.
  std::filesystem::rename(nested, data());
  const std::vector<std::string> expected{"table backup_policies",
                                          "table backup_schedules",
                                          "table deleted_profiles",
                                          "table deleted_snapshots",
                                          "table jobs",
                                          "table profile_credentials",
                                          "table profiles",
                                          "table project_attachments",
                                          "table settings",
                                          "table snapshots",
                                          "index snapshots_history"};
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Both sides are sorted as whole strings because the query sorts by name alone: "index
  // snapshots_history" comes after "table snapshots" there, but before every table here.
  EXPECT_EQ(sorted(schema_names()), sorted(expected));
  EXPECT_EQ(read<std::uint32_t>("PRAGMA user_version"), 3u);

  // Opening again changes nothing.
  MUST(open_desktop_catalog(data()));
  EXPECT_EQ(sorted(schema_names()), sorted(expected));
  EXPECT_EQ(read<std::uint32_t>("PRAGMA user_version"), 3u);
}

// The same old file is stamped 0, 1 and 2 in turn. Whatever the starting version, the upgrade must
// end at 3, drop the snapshots_by_profile index and keep the snapshot row.
TEST_F(DesktopCatalogTest, OlderVersionsAreBroughtUpToDate) {
  for (std::uint32_t version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    // Without this the second pass would find the tables of the first one, and CREATE TABLE
    // snapshots would fail.
    std::filesystem::remove_all(data());
    make_catalog(version,
                 "CREATE TABLE snapshots(id TEXT PRIMARY KEY,created_at INTEGER NOT NULL,json TEXT NOT NULL);"
                 "CREATE INDEX snapshots_by_profile ON snapshots(json_extract(json,'$.profile_id'));"
                 "INSERT INTO snapshots VALUES('s1',5,'{\"profile_id\":\"p\"}')");
    // The returned handle is not kept, so the catalog is closed again before the file is
    // inspected.
    MUST(open_desktop_catalog(data()));
    EXPECT_EQ(read<std::uint32_t>("PRAGMA user_version"), 3u);
    EXPECT_EQ(read<int>("SELECT count(*) FROM sqlite_master WHERE name='snapshots_by_profile'"), 0);
    EXPECT_EQ(read<int>("SELECT count(*) FROM snapshots"), 1);
  }
}

TEST_F(DesktopCatalogTest, NewerCatalogIsRefusedAndLeftUntouched) {
  make_catalog(4, "CREATE TABLE future(x)");
  // The whole file is compared, not just its schema: switching a database to WAL rewrites bytes in
  // its header, so a change of journal mode made before the version check would show up as well.
  const std::string before = testing::read_file(data() / "catalog.sqlite");
  Result<std::shared_ptr<DesktopCatalog>> opened = open_desktop_catalog(data());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(), kNewerText);
  EXPECT_EQ(testing::read_file(data() / "catalog.sqlite"), before);
  EXPECT_EQ(read<std::uint32_t>("PRAGMA user_version"), 4u);
  EXPECT_EQ(schema_names(), std::vector<std::string>{"table future"});
  // The failed open let go of the lock.
  EXPECT_TRUE(lock_catalog_folder(data()).has_value());

  // The refusal is worded when the open fails, so a second attempt under the other language gives
  // the other text.
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(open_desktop_catalog(data()).error().text(),
            "Каталог создан более новой версией приложения «Дорби»; понижение версии запрещено");
}

TEST_F(DesktopCatalogTest, ANegativeVersionFailsAsAConversionError) {
  // SQLite keeps user_version as a signed 32-bit number, so -1 can be stored. It must not pass for
  // an old version merely because it is below 3.
  make_catalog(-1);
  Result<std::shared_ptr<DesktopCatalog>> opened = open_desktop_catalog(data());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), ErrorKind::Database);
  EXPECT_EQ(opened.error().text(), "Integer -1 is out of range at index 0");
  // Read as a signed 64-bit value, since an unsigned read would fail with the same range error.
  EXPECT_EQ(read<std::int64_t>("PRAGMA user_version"), -1);
}

TEST_F(DesktopCatalogTest, ASecondOpenerInThisProcessIsRefusedUntilTheFirstIsDropped) {
  auto first = MUST(open_desktop_catalog(data()));
  Result<std::shared_ptr<DesktopCatalog>> second = open_desktop_catalog(data());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), kInstanceText);
  // The outer error carries the text for the user, while its cause keeps the kind of the failed
  // lock attempt. WouldBlock shows that the open gave up at once instead of waiting.
  ASSERT_NE(second.error().cause(), nullptr);
  EXPECT_EQ(second.error().cause()->kind(), ErrorKind::WouldBlock);
  {
    UiLanguageScope russian(kUiRussian);
    EXPECT_EQ(open_desktop_catalog(data()).error().text(),
              "Каталог уже открыт в другом экземпляре приложения «Дорби»");
  }
  // This was the last reference to the catalog, so dropping it releases the folder's lock.
  first.reset();
  EXPECT_TRUE(open_desktop_catalog(data()).has_value());
}

// Runs open_desktop_catalog in a forked child and returns its error text
// ("" when it opened).
std::string open_in_child_process(const std::filesystem::path& folder) {
  // The child has its own copy of memory after the fork, so its result comes back through a pipe.
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    UiLanguageScope english(kUiEnglish);
    Result<std::shared_ptr<DesktopCatalog>> opened = open_desktop_catalog(folder);
    const std::string text = opened ? "" : opened.error().text();
    // A successful open writes nothing, and the parent then reads an empty string. Leaving by
    // _exit skips the exit handlers and the unwinding into the test, whose temporary folder
    // belongs to the parent.
    if (!text.empty() && ::write(fds[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  // Ends when read returns 0, which needs every write end closed: the parent's own just above and
  // the child's at its exit. Draining the pipe before waitpid keeps a child with a long text from
  // blocking on a full pipe.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

TEST_F(DesktopCatalogTest, AnotherProcessIsRefusedWhileTheCatalogIsOpen) {
  {
    auto first = MUST(open_desktop_catalog(data()));
    EXPECT_EQ(open_in_child_process(data()), kInstanceText);
  }
  // The first handle is gone by now, so the same call succeeds and returns no text.
  EXPECT_EQ(open_in_child_process(data()), "");
}

TEST_F(DesktopCatalogTest, LinkedFoldersAreRefused) {
  std::filesystem::create_directory(m_dir / "real");
  std::filesystem::create_directory_symlink(m_dir / "real", data());
  Result<std::shared_ptr<DesktopCatalog>> linked = open_desktop_catalog(data());
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text(), "Choose a working folder that is not a symbolic link");
  // The refusal came before anything was created through the link.
  EXPECT_TRUE(std::filesystem::is_empty(m_dir / "real"));

  // A linked `work` folder fails after the schema was committed; with the
  // link gone the next open succeeds.
  std::filesystem::remove(data());
  // The remove above deleted the link and not its target, so `real` can serve again as the target
  // of the `work` link.
  std::filesystem::create_directories(data());
  std::filesystem::create_directory_symlink(m_dir / "real", data() / "work");
  Result<std::shared_ptr<DesktopCatalog>> work_linked = open_desktop_catalog(data());
  ASSERT_FALSE(work_linked.has_value());
  EXPECT_EQ(work_linked.error().text(), "Choose a working folder that is not a symbolic link");
  EXPECT_EQ(read<std::uint32_t>("PRAGMA user_version"), 3u);
  std::filesystem::remove(data() / "work");
  EXPECT_TRUE(open_desktop_catalog(data()).has_value());
}

TEST_F(DesktopCatalogTest, AHolderThatFailsInsidePoisonsTheConnection) {
  auto catalog = MUST(open_desktop_catalog(data()));
  // An ordinary error return releases the connection normally.
  Result<void> failed = catalog->with_connection([](sql::Connection&) -> Result<void> { return Error("no"); });
  EXPECT_FALSE(failed.has_value());
  EXPECT_TRUE(read_ui_language(*catalog).has_value());

  // The exception passes through the guard of the connection, which marks it poisoned, and still
  // reaches the caller. The DELETE stands for work left half done, the reason why later holders
  // are kept out.
  EXPECT_THROW(catalog->with_connection([](sql::Connection& db) -> Result<void> {
    (void)db.execute("DELETE FROM settings");
    throw std::logic_error("internal failure");
  }),
               std::logic_error);
  EXPECT_TRUE(catalog->connection_poisoned());
  Result<UiLanguage> language = read_ui_language(*catalog);
  ASSERT_FALSE(language.has_value());
  EXPECT_EQ(language.error().text(), "poisoned lock: another task failed inside");
  EXPECT_EQ(save_ui_language(*catalog, kUiEnglish).error().text(), "poisoned lock: another task failed inside");
  // The rest of the handle still works.
  EXPECT_EQ(catalog->data_folder(), std::filesystem::canonical(data()));
  // The permit is separate from the connection, so poisoning one does not block the other.
  EXPECT_TRUE(catalog->operation_permit().try_take().has_value());
}

TEST_F(DesktopCatalogTest, UiLanguageIsStoredInSettings) {
  auto catalog = MUST(open_desktop_catalog(data()));
  // A catalog without a stored choice reads as Russian.
  EXPECT_EQ(MUST(read_ui_language(*catalog)), kUiRussian);  // no row
  ASSERT_TRUE(save_ui_language(*catalog, kUiEnglish).has_value());
  EXPECT_EQ(MUST(read_ui_language(*catalog)), kUiEnglish);
  ASSERT_TRUE(save_ui_language(*catalog, kUiRussian).has_value());
  EXPECT_EQ(MUST(read_ui_language(*catalog)), kUiRussian);
  catalog.reset();
  // Saving Russian writes a row of its own, although a missing row would read the same.
  EXPECT_EQ(read<std::string>("SELECT value FROM settings WHERE key='ui_language'"), "ru");
}

TEST_F(DesktopCatalogTest, OperationPermitAdmitsOneAtATime) {
  auto catalog = MUST(open_desktop_catalog(data()));
  std::optional<OperationPermit::Held> held = catalog->operation_permit().try_take();
  ASSERT_TRUE(held.has_value());
  // A second attempt gets an empty optional at once while the first holder lives. Destroying the
  // holder gives the permit back.
  EXPECT_FALSE(catalog->operation_permit().try_take().has_value());
  held.reset();
  EXPECT_TRUE(catalog->operation_permit().try_take().has_value());
}

}  // namespace
}  // namespace moor::desktop
