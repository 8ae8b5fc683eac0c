/*
 * Checks reveal_archive_file with a real catalog and real files, but with a recording file manager
 * and a small path reader of its own. Snapshot rows are written by list_snapshot in just the form
 * that m_reader takes apart, so the two must change together. The tests compare the returned text
 * and also what reached the file manager, since a refusal must not get that far.
 */
#include "moor-desktop/backup_management/archive_reveal.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::desktop {
namespace {

// Records what it was asked to show; fails on request.
class RecordingFileManager final : public platform::FileManager {
 public:
  // Records the path before it decides on failure, so shown also lists requests that failed.
  Result<void> show_file(const std::filesystem::path& file) override {
    shown.push_back(file);
    if (fail) return Error(ErrorKind::Other, "no file manager");
    return ok();
  }
  std::vector<std::filesystem::path> shown;
  bool fail = false;
};

class ArchiveRevealTest : public ::testing::Test {
 protected:
  ArchiveRevealTest() {
    m_catalog = MUST(open_desktop_catalog(m_dir / "data"));
    testing::write_file(m_dir / "a" / "snap.tar", "archive");
    // The extra "." makes the stored path differ from the canonical one, so a test can tell which
    // of them was shown.
    list_snapshot("snap", (m_dir / "a" / "." / "snap.tar").string());
  }
  // The stand-in snapshot document holds only the path; a path that is not
  // a text fails decoding.
  void list_snapshot(std::string_view id, std::string_view path, bool as_text = true) {
    // The JSON is joined by hand without escaping, so the path must hold no quote or backslash.
    const std::string json = as_text ? "{\"path\":\"" + std::string(path) + "\"}" : "{\"path\":1}";
    MUST(m_catalog->with_connection([&](sql::Connection& db) {
      return db.execute("INSERT OR REPLACE INTO snapshots(id,created_at,json) VALUES(?1,0,?2)", id, json);
    }));
  }
  // Folds both outcomes into one string, so a test can compare success and failure alike.
  std::string reveal(std::string_view id) {
    Result<void> r = reveal_archive_file(*m_catalog, id, m_reader, m_files);
    return r ? std::string("(shown)") : r.error().text();
  }

  testing::TempDir m_dir;
  std::shared_ptr<DesktopCatalog> m_catalog;
  RecordingFileManager m_files;
  // Undoes list_snapshot by cutting off the 9-byte head and the closing quote and brace. For
  // {"path":"/a"} the length is 13, and 13 - 9 - 2 leaves the 2 bytes of /a.
  SnapshotPathReader m_reader = [](std::string_view json) -> Result<std::filesystem::path> {
    constexpr std::string_view kHead = "{\"path\":\"";
    if (!json.starts_with(kHead)) return Error(ErrorKind::Json, "invalid type: integer `1`, expected a string");
    return std::filesystem::path(json.substr(kHead.size(), json.size() - kHead.size() - 2));
  };
  UiLanguageScope m_english{kUiEnglish};
};

TEST_F(ArchiveRevealTest, ShowsTheCanonicalArchiveFile) {
  EXPECT_EQ(reveal("snap"), "(shown)");
  EXPECT_EQ(m_files.shown, std::vector<std::filesystem::path>{std::filesystem::canonical(m_dir / "a" / "snap.tar")});
}

TEST_F(ArchiveRevealTest, RefusalsBeforeTheFileManager) {
  // gone.tar is not created, so its path cannot be resolved; folder.tar below does resolve, but to
  // a folder.
  list_snapshot("moved", (m_dir / "gone.tar").string());
  std::filesystem::create_directories(m_dir / "folder.tar");
  list_snapshot("folder", (m_dir / "folder.tar").string());
  list_snapshot("broken", "", false);
  struct Case {
    const char* id;
    std::string_view english;
    std::string_view russian;
  };
  // Each case stops at a different step: unlisted has no row, broken fails in the reader, moved
  // fails to resolve and folder is no regular file. The reader's error is not translated, so its
  // text is the same in both languages.
  for (const Case& c : {
           Case{"unlisted", "Archive not found in the backups", "Архив не найден в истории копий"},
           Case{"moved", "Archive file not found. It may have moved or the drive may be disconnected.",
                "Файл архива не найден. Возможно, он перемещён или диск отключён."},
           Case{"folder", "The archive path does not point to a file", "Путь архива не является файлом"},
           Case{"broken", "invalid type: integer `1`, expected a string",
                "invalid type: integer `1`, expected a string"},
       }) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(reveal(c.id), c.english);
    // Ends with this round of the loop, so the next case starts in English again.
    UiLanguageScope russian(kUiRussian);
    EXPECT_EQ(reveal(c.id), c.russian);
  }
  EXPECT_TRUE(m_files.shown.empty());
}

TEST_F(ArchiveRevealTest, FileManagerFailureKeepsItsCause) {
  m_files.fail = true;
  // Called directly, as reveal() would keep the text and drop the cause.
  Result<void> r = reveal_archive_file(*m_catalog, "snap", m_reader, m_files);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Could not show the archive in File Explorer");
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->text(), "no file manager");
}

TEST_F(ArchiveRevealTest, PoisonedCatalogLockIsReported) {
  try {
    // The exception has to leave the callback to poison the lock. A returned error does not do so:
    // the broken case above gives its own error on both calls.
    MUST(m_catalog->with_connection([](sql::Connection&) -> Result<void> { throw std::runtime_error("boom"); }));
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(reveal("snap"), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace moor::desktop
