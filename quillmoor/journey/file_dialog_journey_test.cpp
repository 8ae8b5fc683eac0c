// The file and folder choosers as a user of the Russian or English window
// meets them: in the window's language (the toolkit's own texts too), and
// opening in the home folder, or in the folder last chosen for the same
// purpose, never in the program's working folder.

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "moor-core/testing/temp_dir.h"
#include "quillmoor/journey/journey.h"

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

QFileDialog* open_chooser(Journey& journey, std::string_view button) {
  if (!journey.click(button)) return nullptr;
  return qobject_cast<QFileDialog*>(journey.wait_for("file-dialog"));
}

std::string cancel_text(QFileDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
  QPushButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
  return cancel ? cancel->text().remove('&').toStdString() : "<no cancel button>";
}

bool cancel(Journey& journey, QFileDialog* dialog) {
  QPointer<QFileDialog> open(dialog);
  QTest::keyClick(dialog, Qt::Key_Escape);
  return journey.wait_until([&] { return open.isNull() && !journey.state().file_dialog_open; },
                            "the chooser to close");
}

// The folder chooser's own texts in the window's language.
struct ChooserTexts {
  moor::UiLanguage language;
  std::string title;
  std::string cancel;
};

TEST(FileDialogJourney, ChoosersSpeakTheWindowsLanguageAndOpenInTheLastFolderOfTheirPurpose) {
  moor::testing::TempDir dir("quillmoor-journey-");
  store_language(dir / "data", moor::kUiRussian);
  const fs::path chosen = dir / "archives elsewhere";
  fs::create_directories(chosen);
  ASSERT_NE(QDir::homePath(), QDir::currentPath()) << "the journey runs outside the home folder";

  Journey journey("file-dialogs", dir / "data");
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_TRUE(journey.click("nav-settings"));

  // First use: the home folder; the folder chosen is kept for the next time.
  QFileDialog* folders = open_chooser(journey, "choose-folder");
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->directory().absolutePath(), QDir::homePath());
  ASSERT_TRUE(journey.choose_in_file_dialog(chosen));
  ASSERT_TRUE(journey.wait_until_idle());
  ASSERT_EQ(journey.state().overview->archive_folder, chosen);

  const ChooserTexts texts[] = {{moor::kUiRussian, "Найти каталог", "Отмена"},
                                {moor::kUiEnglish, "Find Directory", "Cancel"}};
  for (const ChooserTexts& expected : texts) {
    SCOPED_TRACE(language_tag(expected.language));
    if (journey.state().ui_language != expected.language) {
      ASSERT_TRUE(journey.click("language-en"));
      ASSERT_TRUE(journey.wait_until([&] { return journey.state().ui_language == expected.language; }, "English"));
      ASSERT_TRUE(journey.wait_until_idle());
    }
    folders = open_chooser(journey, "choose-folder");
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->windowTitle().toStdString(), expected.title);
    EXPECT_EQ(cancel_text(*folders), expected.cancel);
    EXPECT_EQ(fs::path(folders->directory().absolutePath().toStdString()), chosen);
    journey.screenshot(*folders, "folder-chooser");
    ASSERT_TRUE(cancel(journey, folders));

    // Another purpose has a folder of its own: still the home folder.
    QFileDialog* archives = open_chooser(journey, "open-verify");
    ASSERT_NE(archives, nullptr);
    EXPECT_EQ(archives->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(cancel_text(*archives), expected.cancel);
    journey.screenshot(*archives, "archive-chooser");
    ASSERT_TRUE(cancel(journey, archives));
  }
}

}  // namespace
}  // namespace quillmoor::journey
