#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QWidget>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/qt/qt_runner.h"

// User-journey tests: the real window (the program's runner, reconciler and
// update loop, a real catalog in a data folder the test owns), driven only
// through its widgets as a user would, found by the object names the views
// give them. Needs an X display (the tests run under with_xvfb.sh) and the
// QApplication that journey_main.cpp makes. Main thread only.
namespace quillmoor::journey {

// How long a journey waits for something the user would wait for before
// it fails. Only a bound against hangs: no step relies on it being short.
inline constexpr std::chrono::seconds kPatience{90};

// Where screenshots go: build/screens/<journey>-<step>-<lang>.png.
[[nodiscard]] std::filesystem::path screens_dir();

class Journey {
 public:
  // Starts the window on `data_dir` and shows it. `name` is the journey's
  // part of the screenshot names; `store` holds the projects' secrets (none:
  // an empty one in memory).
  Journey(std::string name, std::filesystem::path data_dir,
          std::shared_ptr<moor::platform::CredentialStore> store = nullptr);
  // The same with boot settings of the test's own (an update channel, an
  // extra S3 authority); no store in them: an empty one in memory.
  Journey(std::string name, BootSettings settings);
  ~Journey();
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  [[nodiscard]] qt::QtRunner& runner() { return *m_runner; }
  [[nodiscard]] const AppState& state() const { return m_runner->state(); }
  [[nodiscard]] QWidget& window() { return m_runner->window(); }

  // Processes events until `condition` holds; false (and a test failure
  // naming `what`) once `bound` has passed.
  bool wait_until(const std::function<bool()>& condition, std::string_view what,
                  std::chrono::milliseconds bound = kPatience);
  // The catalog is open, the start-up recovery has finished and no
  // labelled operation runs: the window takes actions.
  bool wait_until_idle();

  // The visible widget with this object name, or nullptr.
  [[nodiscard]] QWidget* find(std::string_view name) const;
  // Waits for the visible widget with this object name; nullptr (and a test
  // failure) when it does not appear in time.
  QWidget* wait_for(std::string_view name, std::chrono::milliseconds bound = kPatience);
  // Whether some visible label or button of the window shows exactly this
  // text, or (contains) has it as part of its text.
  [[nodiscard]] bool shows_text(std::string_view text, bool contains = false) const;

  // Waits until the named widget is visible and enabled, then clicks its
  // centre with the left button. False (and a test failure) otherwise.
  bool click(std::string_view name);
  // Waits for the named input, focuses it and types the text key by key.
  bool type(std::string_view name, std::string_view text);
  // Waits for the named input, selects its whole text and types the new
  // text over it, as a user replaces a field.
  bool retype(std::string_view name, std::string_view text);
  // Waits for the named widget and presses one key on it.
  bool press(std::string_view name, Qt::Key key);

  // Makes the window the active one, as a window manager does for the
  // window the user works in; false (and a test failure) when it does not
  // become active in time.
  bool activate();
  // Types the text key by key through the window, as the keyboard does:
  // each key goes to whatever widget has the focus when it arrives.
  void type_at_focus(std::string_view text);

  // The scrolled workspace ("workspace-content"), or nullptr.
  [[nodiscard]] QScrollArea* workspace() const;
  // Scrolls the workspace to its end, as a user reading down the screen
  // does; false (and a test failure) when it cannot scroll at all.
  bool scroll_workspace_to_end();
  // Whether the named visible widget lies wholly inside the workspace's
  // viewport (a widget taller than the viewport: its top does).
  [[nodiscard]] bool in_view(std::string_view name) const;

  // Types the path into the open file dialog ("file-dialog"), saves a
  // screenshot named `step` when one is given, presses the dialog's Save or
  // Open button and waits until the dialog has closed. False (and a test
  // failure) when there is no dialog or it does not close.
  bool choose_in_file_dialog(const std::filesystem::path& path, std::string_view step = {});

  // Saves a grab of the window as <journey>-<step>-<lang>.png in
  // screens_dir(), the language being the window's own at that moment.
  std::filesystem::path screenshot(std::string_view step);
  // The same of one widget, such as a dialog the window opened.
  std::filesystem::path screenshot(QWidget& widget, std::string_view step);

 private:
  std::string m_name;
  std::unique_ptr<qt::QtRunner> m_runner;
};

// Sets the interface language stored in the catalog of `data_dir` (created
// when missing) before a window starts on it. Fails the test on error.
void store_language(const std::filesystem::path& data_dir, moor::UiLanguage language);

// The short name of a language in screenshot names: "ru" or "en".
[[nodiscard]] std::string_view language_tag(moor::UiLanguage language);

// Both interface languages, for a journey suite that runs once in each:
//   INSTANTIATE_TEST_SUITE_P(Languages, Suite, ::testing::ValuesIn(kBothLanguages), language_case_name);
inline constexpr std::array kBothLanguages{moor::kUiRussian, moor::kUiEnglish};
// Names such a case by its language's tag ("ru", "en").
[[nodiscard]] std::string language_case_name(const ::testing::TestParamInfo<moor::UiLanguage>& info);

}  // namespace quillmoor::journey
