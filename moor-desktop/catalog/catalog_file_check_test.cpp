/*
 * Damages or empties a catalog inside a temporary data folder and checks how opening it answers:
 * refused with guidance over a specific cause, or accepted as a first start. The damage cases and
 * the first-start case go through open_desktop_catalog, so they also cover locking and SQLite's
 * own verdict. The other cases call check_catalog_file alone, with no database opened. The refusal
 * tests also check that the catalog file is left as the damage made it.
 */
#include "moor-desktop/catalog/catalog_file_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// Spelled out here instead of taken from the code under test, so a change of wording fails the
// tests. The path must match the one the code was given, character for character.
std::string guidance(const fs::path& file) {
  return "The catalog file " + file.string() +
         " is empty or damaged. Дорби did not open it and changed nothing in it. Keep the file: restore a copy of "
         "it from a backup, or, to start afresh with a new empty catalog, move it to another folder and start "
         "Дорби again";
}

// The language scope keeps messages in English, which guidance() and the expected causes rely on.
class CatalogFileCheckTest : public ::testing::Test {
 protected:
  fs::path data() const { return m_dir / "data"; }
  // open_desktop_catalog resolves links before it builds its messages, so the expected path has to
  // be resolved too. fs::canonical throws when the folder does not exist, so call this only once
  // the data folder is there.
  fs::path catalog_file() const { return fs::canonical(data()) / "catalog.sqlite"; }

  // A data folder in use: a catalog of several pages of projects, a job log
  // and an archive beside it.
  void make_used_data_folder() {
    auto catalog = MUST(open_desktop_catalog(data()));
    MUST(catalog->with_connection([](sql::Connection& db) -> Result<void> {
      for (int i = 0; i < 200; ++i) {
        // 200 rows of 400 characters make 80,000 bytes of text, so cutting the file in half
        // removes pages that are in use.
        TRY(db.execute("INSERT INTO profiles(id,json) VALUES(?1,?2)", "project-" + std::to_string(i),
                       std::string(400, 'x')));
      }
      return ok();
    }));
    // Drops the last reference, which closes the connection and releases the folder lock. SQLite
    // then moves the write-ahead log into the main file, so the damage done later hits the real
    // content and the next open is not stopped by the lock.
    catalog.reset();
    fs::create_directories(data() / "logs");
    testing::write_file(data() / "logs" / "job.jsonl", "{}\n");
    // `archives` needs no creating here, as opening the catalog made it.
    testing::write_file(data() / "archives" / "0b4a44a6-6a6e-4b6f-9a8e-1d2c3b4a5f60.tar", "tar");
  }

  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(CatalogFileCheckTest, DamagedCatalogsAreRefusedWithGuidanceAndLeftAsTheyWere) {
  // `damage` gets the path of an intact catalog; `cause` is the text expected underneath the
  // guidance.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string cause;
  };
  const std::vector<Case> cases{
      {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }, "the file is empty (0 bytes)"},
      {"half truncated", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); },
       "database disk image is malformed"},
      {"random bytes",
       [](const fs::path& f) {
         // A fixed seed gives the same bytes on every run.
         std::mt19937 random(7);
         std::string bytes(fs::file_size(f), '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         testing::write_file(f, bytes);
       },
       "file is not a database"},
      {"bad header",
       [](const fs::path& f) {
         std::string bytes = testing::read_file(f);
         // SQLite's file header starts with a 16-byte signature. The replacement is also 16
         // characters long, so the file size and everything after the signature stay as they were.
         bytes.replace(0, 16, "Not a catalog!!!");
         testing::write_file(f, bytes);
       },
       "file is not a database"},
      {"folder in its place",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new folder, so the damage of one case cannot reach the next.
    fs::remove_all(data());
    make_used_data_folder();
    c.damage(catalog_file());
    const bool folder = fs::is_directory(catalog_file());
    // Taken after the damage, so the later comparison shows what the refused open did to the file.
    // A folder has no bytes to read, and for it only the type is compared.
    const std::string before = folder ? "" : testing::read_file(catalog_file());

    // The empty file and the folder are stopped by check_catalog_file. The other three are regular
    // files with content, so they pass that check and SQLite reports the damage.
    Result<std::shared_ptr<DesktopCatalog>> opened = open_desktop_catalog(data());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().text(), guidance(catalog_file()));
    // Stops the test here if there is no cause, because the next line dereferences it.
    ASSERT_NE(opened.error().cause(), nullptr);
    EXPECT_EQ(opened.error().cause()->text(), c.cause);

    EXPECT_EQ(fs::is_directory(catalog_file()), folder);
    if (!folder) {
      EXPECT_EQ(testing::read_file(catalog_file()), before);
    }
    EXPECT_EQ(testing::read_file(data() / "logs" / "job.jsonl"), "{}\n");
    // The refused open let go of its lock.
    EXPECT_TRUE(lock_catalog_folder(data()).has_value());
  }

  UiLanguageScope russian(kUiRussian);
  // The last case left a folder in the catalog's place, so this open is refused again, now with
  // the Russian text.
  Result<std::shared_ptr<DesktopCatalog>> opened = open_desktop_catalog(data());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text(),
            "Файл каталога " + catalog_file().string() +
                " пуст или повреждён. Дорби не открыл его и ничего в нём не изменил. Сохраните этот файл: "
                "восстановите его копию из резервной копии или, чтобы начать с нового пустого каталога, переместите "
                "его в другую папку и запустите Дорби снова");
}

TEST_F(CatalogFileCheckTest, AnEmptyCatalogOfAFirstStartBecomesTheCatalog) {
  // What a first start that stopped before the catalog got content leaves:
  // the lock files, an empty catalog and empty side files and folders.
  fs::create_directories(data() / "archives");
  fs::create_directories(data() / "work");
  for (const char* name : {"catalog.sqlite", "catalog.sqlite-wal", "vorn-catalog.lock", "desktop-catalog.lock"}) {
    // All four files have zero bytes. An empty write-ahead log counts as a first start's, while
    // one with content would get the catalog refused.
    testing::write_file(data() / name, "");
  }
  auto catalog = MUST(open_desktop_catalog(data()));
  // An empty file reports version 0, so 3 shows that the schema steps ran on it and were
  // committed.
  EXPECT_EQ(
      MUST(catalog->with_connection([](sql::Connection& db) { return db.query_one<int>("PRAGMA user_version"); })),
      3);
}

TEST_F(CatalogFileCheckTest, AnEmptyCatalogBesideThePrototypesFilesIsAFirstStart) {
  // A prototype user's first start that stopped before the catalog got
  // content: the prototype's catalog with its side files and the archives
  // of its jobs are still to be imported.
  fs::create_directories(data() / "archives");
  for (const char* name : {"catalog.sqlite", "vorn-catalog.lock", "desktop-catalog.lock"}) {
    testing::write_file(data() / name, "");
  }
  for (const char* name : {"vorn-catalog.sqlite", "vorn-catalog.sqlite-wal", "vorn-catalog.sqlite-shm"}) {
    // The content is arbitrary: while the import is pending, these names are skipped whatever
    // their size.
    testing::write_file(data() / name, "pages");
  }
  // A filled `archives` is accepted only because the prototype's catalog is there and the import
  // marker is not.
  testing::write_file(data() / "archives" / "0b4a44a6-6a6e-4b6f-9a8e-1d2c3b4a5f60.tar", "tar");
  EXPECT_TRUE(check_catalog_file(data()).has_value());
}

TEST_F(CatalogFileCheckTest, AnEmptyCatalogBesideAnythingElseIsRefused) {
  // Each of these tells of an earlier catalog with content.
  const std::vector<std::pair<const char*, std::function<void()>>> leftovers{
      {"a job log", [&] { testing::write_file(data() / "logs" / "job.jsonl", "{}\n"); }},
      {"a work folder with a job", [&] { fs::create_directories(data() / "work" / "job"); }},
      {"a write-ahead log with frames", [&] { testing::write_file(data() / "catalog.sqlite-wal", "frames"); }},
      {"a job log beside the prototype catalog",
       [&] {
         // The pending import excuses the prototype's own files and `archives`, but not a filled
         // `logs`, so the job log still decides.
         testing::write_file(data() / "vorn-catalog.sqlite", "old");
         testing::write_file(data() / "logs" / "job.jsonl", "{}\n");
       }},
      // The import of the prototype completed: its catalog, still there, is
      // no longer something a first start brings in.
      {"the prototype catalog once imported",
       [&] {
         // With the marker present the prototype's catalog is an unknown entry, and so is the
         // marker itself; either one is enough for the refusal.
         testing::write_file(data() / "vorn-catalog.sqlite", "old");
         testing::write_file(data() / "prototype-catalog-imported", "");
       }},
  };
  for (const auto& [name, leave] : leftovers) {
    SCOPED_TRACE(name);
    fs::remove_all(data());
    // An empty `logs` passes by itself, so the refusal comes from what leave() adds.
    fs::create_directories(data() / "logs");
    testing::write_file(data() / "catalog.sqlite", "");
    leave();
    Result<void> checked = check_catalog_file(data());
    ASSERT_FALSE(checked.has_value());
    // check_catalog_file uses the folder as given, without resolving links, so the plain path is
    // expected here.
    EXPECT_EQ(checked.error().text(), guidance(data() / "catalog.sqlite"));
    EXPECT_EQ(fs::file_size(data() / "catalog.sqlite"), 0U);
  }
}

}  // namespace
}  // namespace moor::desktop
