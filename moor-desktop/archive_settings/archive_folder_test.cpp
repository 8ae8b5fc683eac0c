/*
 * Checks how set_archive_folder accepts, probes and stores a folder, how archive_folder reads it
 * back, and how the helpers path_is_within and lossy_utf8 treat paths and text. The fixture's set,
 * current and stored make separate catalog calls, so a test can compare the returned path, the
 * folder in use and the raw settings row. Small mounted volumes supply a full disk and a read-only
 * file system, which an ordinary temporary folder cannot do.
 */
#include "moor-desktop/archive_settings/archive_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/small_volume.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;

// The expected texts are written out here, so a changed message fails these tests.
constexpr std::string_view kUnavailable = "The archive folder is unavailable. Choose an existing folder.";
constexpr std::string_view kChoose = "Choose an archive folder";
constexpr std::string_view kTemporary = "Choose an archive folder outside the app's temporary files";
constexpr std::string_view kSiteSource = "Choose an archive folder outside the site's source folder";
constexpr std::string_view kCannotWrite = "Cannot write to the archive folder";

class ArchiveFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { m_catalog = MUST(open_desktop_catalog(data())); }

  fs::path data() const { return m_dir / "data"; }
  fs::path make_folder(std::string_view name) const {
    fs::create_directories(m_dir / name);
    return m_dir / name;
  }

  // The sources are project folders that the archive folder must stay out of; with the empty
  // default that rule has nothing to refuse.
  Result<fs::path> set(std::optional<fs::path> folder, std::vector<fs::path> sources = {}) {
    return m_catalog->with_connection(
        [&](sql::Connection& db) { return set_archive_folder(db, data(), folder, sources); });
  }
  fs::path current() {
    return MUST(m_catalog->with_connection([&](sql::Connection& db) { return archive_folder(db, data()); }));
  }
  // Reads the row itself: nullopt means that no choice is stored, which current() cannot show
  // because it then gives the default folder.
  std::optional<std::string> stored() {
    return MUST(m_catalog->with_connection([](sql::Connection& db) {
      return db.query_optional<std::string>("SELECT value FROM settings WHERE key='archive_dir'");
    }));
  }
  // Lists what a folder holds, to prove that the write probe left no file behind.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TempDir m_dir;
  UiLanguageScope m_english{kUiEnglish};
  std::shared_ptr<DesktopCatalog> m_catalog;
};

TEST_F(ArchiveFolderTest, AChosenFolderIsStoredCanonicallyAndResetGoesBackToTheDefault) {
  EXPECT_EQ(current(), m_catalog->data_folder() / "archives");
  const fs::path real = fs::canonical(make_folder("disk/backups"));
  // The link points at disk, so link/backups and disk/backups are one folder under two spellings.
  fs::create_directory_symlink(m_dir / "disk", m_dir / "link");

  // Through a link, with a trailing separator and a "." component.
  const fs::path chosen = MUST(set((m_dir / "link/./backups/").string()));
  EXPECT_EQ(chosen, real);
  // The row holds the resolved path, so pointing the link elsewhere later does not move the
  // archives.
  EXPECT_EQ(stored(), real.string());
  EXPECT_EQ(current(), real);
  EXPECT_TRUE(names_in(real).empty());  // the probe is gone

  // A reset removes the row instead of storing the default's path, yet the call still returns the
  // resolved default folder.
  EXPECT_EQ(MUST(set(std::nullopt)), fs::canonical(data() / "archives"));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(current(), m_catalog->data_folder() / "archives");

  // The data folder itself is fine.
  EXPECT_EQ(MUST(set(data())), fs::canonical(data()));
}

TEST_F(ArchiveFolderTest, RefusalsKeepThePreviousChoice) {
  // A valid first choice gives the refusals something to lose: after each case current() must
  // still be this folder.
  const fs::path previous = MUST(set(make_folder("previous")));
  testing::write_file(m_dir / "a-file", "x");
  const fs::path site = make_folder("site");
  make_folder("site/public/archives");
  make_folder("sitemap");
  // Exists so that the rule about temporary files decides the case, not the one about missing
  // folders.
  make_folder("data/work/job-1");
  // The path public-link/archives leads to site/public/archives, which shows as inside site only
  // once the link is resolved.
  fs::create_directory_symlink(m_dir / "site/public", m_dir / "public-link");

  struct Case {
    const char* name;
    fs::path folder;
    std::vector<fs::path> sources;
    std::string_view text;
  };
  // The last case lists a source that does not exist before the real one: gone must neither stop
  // the check nor hide the match with site that follows it.
  const Case cases[] = {
      {"missing", m_dir / "missing", {}, kUnavailable},
      {"a file", m_dir / "a-file", {}, kChoose},
      {"the work folder", data() / "work", {}, kTemporary},
      {"below the work folder", data() / "work/job-1", {}, kTemporary},
      {"the site source", site, {site}, kSiteSource},
      {"below a site source, through a link", m_dir / "public-link/archives", {m_dir / "gone", site}, kSiteSource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<fs::path> r = set(c.folder, c.sources);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(current(), previous);
  }
  // A missing folder tells why below the user text.
  Result<fs::path> missing = set(m_dir / "missing");
  // The cause is dereferenced next, so the test has to stop here when there is none.
  ASSERT_NE(missing.error().cause(), nullptr);
  EXPECT_EQ(missing.error().cause()->kind(), ErrorKind::NotFound);
  {
    UiLanguageScope russian(kUiRussian);
    EXPECT_EQ(set(data() / "work").error().text(), "Папка архивов должна находиться вне временных данных приложения");
  }
  // A sibling whose name merely starts like the source is not inside it.
  EXPECT_EQ(MUST(set(m_dir / "sitemap", {site})), fs::canonical(m_dir / "sitemap"));
}

TEST_F(ArchiveFolderTest, AVolumeWithoutTheReserveIsRefused) {
  // 16 << 20 bytes are 16 MiB, half of the 32 MiB that the refusal names, so even an empty volume
  // is too small.
  testing::SmallVolume volume(16 << 20);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  Result<fs::path> r = set(volume.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("Insufficient disk space. Available 16 MiB, required at least 32 MiB"))
      << r.error().text();
  // The refusal for lack of space leaves no probe file either.
  EXPECT_TRUE(names_in(volume.path()).empty());
  EXPECT_EQ(stored(), std::nullopt);
}

// We run as root, which writes anywhere: a read-only file system is what
// refuses it too.
TEST_F(ArchiveFolderTest, AnUnwritableFolderIsRefusedAndLeavesNoProbe) {
  // 64 MiB lie above the 32 MiB reserve, so the space check passes and it is the write that fails.
  testing::SmallVolume volume(64 << 20);
  MOOR_REQUIRE(volume.mounted(), "no small volume: " << volume.error());
  volume.make_read_only();
  Result<fs::path> r = set(volume.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), kCannotWrite);
  ASSERT_NE(r.error().cause(), nullptr);
  // The user text is general, while the cause keeps the system code: EROFS tells a read-only file
  // system from a lack of permission.
  EXPECT_EQ(r.error().cause()->os_code(), EROFS);
  {
    UiLanguageScope russian(kUiRussian);
    EXPECT_EQ(set(volume.path()).error().text(), "Нет доступа для записи в папку архивов");
  }
  EXPECT_TRUE(names_in(volume.path()).empty());
  EXPECT_EQ(stored(), std::nullopt);
}

// The paths are made up, as the comparison works on their components. A folder counts as within
// itself, and a trailing separator on the outer path changes nothing. /a/bc is not within /a/b
// because bc and b are different components, although one text starts with the other.
TEST(ArchiveFolderPathsTest, WithinComparesWholeComponents) {
  EXPECT_TRUE(path_is_within("/a/b", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b/"));
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  // The relation has a direction: /a ends before the component b is matched.
  EXPECT_FALSE(path_is_within("/a", "/a/b"));
  EXPECT_FALSE(path_is_within("/x/b", "/a/b"));
}

// EF BF BD is U+FFFD in UTF-8. How many of them appear depends on how far a sequence was valid: E2
// 82 is a correct start that was cut off, so its two bytes give one mark, while A0 may not follow
// ED, so the three bytes of ED A0 80 give three.
TEST(ArchiveFolderPathsTest, StoredTextReplacesBytesThatAreNotUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // C0 cannot start a valid sequence, so C0 AF gives two marks and not a slash. In E2 82 z the z
  // ends the broken sequence but is kept itself. F4 90 would lie above U+10FFFF, so its four bytes
  // give four marks, while the valid F0 9F 98 80 passes unchanged.
  const Case cases[] = {
      {"plain", "/home/u/Архивы", "/home/u/Архивы"},
      {"lone continuation", "/a\x80z", "/a\xEF\xBF\xBDz"},
      {"bad lead", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut short", "a\xE2\x82", "a\xEF\xBF\xBD"},
      {"cut then ascii", "\xE2\x82z", "\xEF\xBF\xBDz"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lossy_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace moor::desktop
