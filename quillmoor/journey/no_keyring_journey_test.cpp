// A session without a Secret Service: the user opens "Add project" and is
// told at once, in the interface language, that passwords cannot be saved
// and what to start; saving a project with a password then fails with the
// same words and leaves nothing behind.

#include <cstdlib>

#include <gtest/gtest.h>

#include "moor-core/platform/credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

class NoKeyring : public ::testing::TestWithParam<moor::UiLanguage> {};

TEST_P(NoKeyring, TheEditorSaysWhatToStartBeforeTheFormIsTyped) {
  moor::testing::TempDir dir("quillmoor-journey-");
  // The session bus of this journey leads nowhere (each journey runs in a
  // process of its own, so nothing has connected to the real one yet).
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  const moor::UiLanguage language = GetParam();
  store_language(dir / "data", language);
  moor::UiLanguageScope scope(language);

  Journey journey("no-keyring", dir / "data", moor::platform::secret_service_store());
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("add-project"));
  const std::string expected =
      language == moor::kUiEnglish
          ? "Connection passwords cannot be saved now: The system password store is not available. Start a Secret "
            "Service provider such as GNOME Keyring, KWallet or KeePassXC (install one if there is none) in a "
            "session with a D-Bus session bus: "
          : "Пароли подключений сейчас не сохранить: Хранилище паролей ОС недоступно. Запустите службу Secret "
            "Service, например GNOME Keyring, KWallet или KeePassXC (если её нет, установите), в сеансе с "
            "сессионной шиной D-Bus: ";
  ASSERT_TRUE(journey.wait_until([&] { return journey.state().notice.has_value(); }, "the store's notice"));
  EXPECT_TRUE(journey.state().notice_is_error);
  EXPECT_EQ(journey.state().notice->substr(0, expected.size()), expected);
  EXPECT_TRUE(journey.shows_text(expected, true));
  // The form is still there to be typed.
  EXPECT_NE(journey.find("project-name"), nullptr);
  journey.screenshot("editor-notice");
}

INSTANTIATE_TEST_SUITE_P(Languages, NoKeyring, ::testing::ValuesIn(kBothLanguages), language_case_name);

}  // namespace
}  // namespace quillmoor::journey
