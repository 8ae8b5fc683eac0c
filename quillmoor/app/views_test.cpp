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
  loop.state().window_width = 850;
  EXPECT_TRUE(view_app(loop.state()).find("sidebar"));
  loop.state().window_width = 849.9F;
  EXPECT_TRUE(view_app(loop.state()).find("top-bar"));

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
  EXPECT_EQ(settings.find("archive-folder")->content,
            (loop.state().catalog->data_folder() / "archives").string());
  EXPECT_FALSE(settings.find_content("По умолчанию")) << "the default folder offers no reset";
}

}  // namespace
}  // namespace quillmoor
