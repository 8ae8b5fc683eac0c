/*
 * Checks the elements and values that the view functions build from an AppState. Each test makes a
 * temporary data folder with an AppLoop on it, sets fields of the loop's state by hand, and calls
 * a view function again after a change, since an element already built does not follow the state.
 * Running the loop until idle opens the catalog, so checks placed before that call see the waiting
 * state. The expected words are Russian; no test here chooses a language.
 */
#include "quillmoor/app/views.h"

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_loop_fixture.h"

namespace quillmoor {
namespace {

TEST(ViewsTest, BeforeTheCatalogOpensEverythingWaitsButTheNotice) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  set_notice(loop.state(), "x", false);
  // The screen is set directly, because the navigation has nothing to press until the catalog is
  // open.
  loop.state().screen = Screen{ScreenKind::Settings, {}};
  Element root = view_app(loop.state());
  EXPECT_TRUE(root.find_content("Проектов: 0"));
  EXPECT_TRUE(root.find_content("Открываем каталог")) << "the activity word is the label";
  EXPECT_FALSE(root.find_content("Настройки")->on_press) << "navigation waits for the catalog";
  EXPECT_TRUE(root.find_content("Закрыть")->on_press) << "the notice can always be closed";
  EXPECT_TRUE(root.find("body")->content.empty()) << "settings are empty without an overview";
  loop.run_until_idle();
}

TEST(ViewsTest, LayoutNarrowsBelow850AndStopButtonFollowsTheToken) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  loop.run_until_idle();
  // The limit is exclusive and not rounded: 850 still gets the sidebar, 849.9 already the top bar.
  loop.state().window_width = 850;
  EXPECT_TRUE(view_app(loop.state()).find("sidebar"));
  loop.state().window_width = 849.9F;
  EXPECT_TRUE(view_app(loop.state()).find("top-bar"));

  // The stop button has three states: a live token offers the stop, a token with a cancel request
  // shows the wait and cannot be pressed, and no running job shows the finishing word.
  loop.state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  EXPECT_EQ(view_stop_button(loop.state()).content, "Остановить");
  EXPECT_EQ(view_app(loop.state()).find("status-bar")->find_content("Копирование")->tone, Tone::AccentStrong);
  loop.state().running_job->token->request_cancel();
  Element stopping = view_stop_button(loop.state());
  EXPECT_EQ(stopping.content, "Останавливаем…");
  EXPECT_FALSE(stopping.on_press);
  loop.state().running_job.reset();
  EXPECT_EQ(view_stop_button(loop.state()).content, "Завершаем…");
}

TEST(ViewsTest, SettingsMarkTheLanguageInUseAndLinkTheVersionHistory) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  loop.run_until_idle();
  Element settings = view_settings(loop.state());
  EXPECT_EQ(settings.find("language-ru")->look, Look::ActionPrimary);
  EXPECT_EQ(settings.find("language-en")->look, Look::ActionSecondary);
  EXPECT_TRUE(settings.find("view-changes")->on_press);
  EXPECT_EQ(settings.find("archive-folder")->content, (loop.state().catalog->data_folder() / "archives").string());
  EXPECT_FALSE(settings.find_content("По умолчанию")) << "the default folder offers no reset";
}

}  // namespace
}  // namespace quillmoor

namespace quillmoor {
namespace {

TEST(ProjectChromeTest, CreateBackupButtonAndAddressLine) {
  moor::testing::TempDir dir;
  testing::AppLoop loop(dir / "data");
  // The button needs an open catalog, a host key for this SFTP source and no running job. The
  // first check lacks both catalog and key, the second only the key.
  moor::Profile sftp;
  sftp.id = "p";
  sftp.source.kind = moor::SourceKind::Sftp;
  sftp.source.host = "example.org";
  EXPECT_FALSE(view_create_backup_button(loop.state(), sftp).on_press) << "not ready before the catalog opens";
  loop.run_until_idle();
  EXPECT_FALSE(view_create_backup_button(loop.state(), sftp).on_press) << "an unconfirmed host key";
  sftp.source.host_key = "SHA256:abc";
  EXPECT_EQ(view_create_backup_button(loop.state(), sftp).on_press.has_value(), true);
  loop.state().running_job = RunningJob{moor::CancelToken::create(), nullptr};
  EXPECT_FALSE(view_create_backup_button(loop.state(), sftp).on_press) << "a job runs";
  loop.state().running_job.reset();

  struct Case {
    const char* name;
    std::string domain, kind, root, host;
    bool database;
    const char* address;
  };
  // The domain wins over everything, as in the first case where the root is also set. Without one,
  // http and local sources give their root, a database its host or an empty text, and ftp its host
  // even though its root is "/".
  for (const Case& c : {Case{"domain first", "site.example", "http", "https://x/", "", false, "site.example"},
                        Case{"start URL", "", "http", "https://x/", "", false, "https://x/"},
                        Case{"local folder", "", "local", "/srv/www", "", false, "/srv/www"},
                        Case{"database without one", "", "database", "", "", false, ""},
                        Case{"database host", "", "database", "", "", true, "db.example"},
                        Case{"server", "", "ftp", "/", "ftp.example", false, "ftp.example"}}) {
    SCOPED_TRACE(c.name);
    moor::Profile p;
    p.domain = c.domain;
    p.source.kind = moor::StoredKind<moor::SourceKind>::parse(c.kind);
    p.source.root = c.root;
    p.source.host = c.host;
    if (c.database) {
      p.database.emplace();
      p.database->host = "db.example";
    }
    EXPECT_EQ(project_address(p), c.address);
  }
}

}  // namespace
}  // namespace quillmoor
