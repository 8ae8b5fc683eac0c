/*
 * Drives the program's real window from a test. A runner is built from boot settings and its
 * window shown; each step then finds a widget by object name, sends it Qt test events and lets the
 * event loop run until a condition on the widgets or the program's state holds. The waiting steps
 * go through wait_until, which keeps events moving and turns a timeout into a test failure, so a
 * caller can stop at the first step that returns false or nullptr. Widget pointers are borrowed
 * from the window and should be looked up again after events have run.
 */
#include "quillmoor/journey/journey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-desktop/catalog/ui_language_setting.h"
#include "quillmoor/app/gui_catalog.h"

namespace quillmoor::journey {
namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Null counts as not shown, so the result of a failed cast or search can be passed in directly.
bool shown(const QWidget* w) { return w && w->isVisible() && w->window() && w->window()->isVisible(); }

}  // namespace

std::filesystem::path screens_dir() { return std::filesystem::path(QUILLMOOR_SCREENS_DIR); }

std::string_view language_tag(moor::UiLanguage language) { return language == moor::kUiRussian ? "ru" : "en"; }

std::string language_case_name(const ::testing::TestParamInfo<moor::UiLanguage>& info) {
  return std::string(language_tag(info.param));
}

// ASSERT_TRUE returns from this function only: a caller carries on after a failure here unless it
// checks for one. The opened catalog is local, so this handle is gone before a journey opens the
// same folder.
void store_language(const std::filesystem::path& data_dir, moor::UiLanguage language) {
  moor::Result<GuiCatalog> opened = open_gui_catalog(data_dir);
  ASSERT_TRUE(opened) << opened.error().report();
  moor::Result<void> saved = moor::desktop::save_ui_language(*opened->catalog, language);
  ASSERT_TRUE(saved) << saved.error().report();
}

Journey::Journey(std::string name, std::filesystem::path data_dir,
                 std::shared_ptr<moor::platform::CredentialStore> store)
    : Journey(std::move(name), [&] {
        // The lambda is called on the spot, so the finished settings go to the other constructor,
        // which does all the work.
        BootSettings settings;
        settings.data_dir = std::move(data_dir);
        settings.credential_store = std::move(store);
        return settings;
      }()) {}

Journey::Journey(std::string name, BootSettings settings) : m_name(std::move(name)) {
  // This must come before the runner is built, since the runner takes its store from the settings.
  // They are a copy, so the caller's own settings keep their null store.
  if (!settings.credential_store)
    settings.credential_store = std::make_shared<moor::platform::fake::MemoryCredentialStore>();
  m_runner = std::make_unique<qt::QtRunner>(settings);
  m_runner->window().show();
  // An ASSERT cannot be used in a constructor, so a window that never appears is recorded here and
  // the journey goes on to fail at its next step. The bound of 90 seconds becomes 90000 for Qt,
  // which counts in milliseconds.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_runner->window(),
                                           static_cast<int>(std::chrono::milliseconds(kPatience).count())))
      << "the window was not shown";
}

Journey::~Journey() {
  // The program's own end: no operation thread may outlive the window.
  m_runner.reset();
  // Members are destroyed after this body, so without the explicit reset above this wait would run
  // while the window still lived.
  EXPECT_TRUE(wait_for_background_operations(kPatience)) << "an operation thread outlived the window";
}

// The condition is tested before the deadline in each round: one that already holds returns at
// once, one that comes true in the last pause still counts, and a zero bound means a single test.
bool Journey::wait_until(const std::function<bool()>& condition, std::string_view what,
                         std::chrono::milliseconds bound) {
  QDeadlineTimer deadline(bound.count());
  while (!condition()) {
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "journey " << m_name << ": gave up waiting for " << what;
      return false;
    }
    // Handles what is pending for up to 20 ms, then pauses for 10 ms, so the loop neither starves
    // the window nor spins at full speed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

bool Journey::wait_until_idle() {
  // All five parts must hold in the same round. An owed refresh counts as busy because the
  // overview a test is about to read would still be replaced.
  const bool idle = wait_until(
      [this] {
        const AppState& s = state();
        return s.catalog && s.overview && !s.startup_check && !s.operation_label && !s.refresh_pending;
      },
      "the window to become idle");
  if (!idle) {
    const AppState& s = state();
    // The timeout alone does not tell which part was missing, so a second failure prints each of
    // them.
    ADD_FAILURE() << "catalog " << (s.catalog != nullptr) << ", overview " << s.overview.has_value()
                  << ", start-up check " << (s.startup_check != nullptr) << ", operation \""
                  << s.operation_label.value_or("") << "\", refresh owed " << s.refresh_pending << ", notice \""
                  << s.notice.value_or("") << "\"";
  }
  return idle;
}

// Searches all descendants, dialogs parented to the window included, and passes over hidden ones,
// so a hidden widget does not mask a visible one of the same name.
QWidget* Journey::find(std::string_view name) const {
  const QString wanted = qstr(name);
  QWidget& root = m_runner->window();
  for (QWidget* w : root.findChildren<QWidget*>(wanted))
    if (shown(w)) return w;
  return nullptr;
}

QWidget* Journey::wait_for(std::string_view name, std::chrono::milliseconds bound) {
  QWidget* found = nullptr;
  wait_until([&] { return (found = find(name)) != nullptr; }, "widget " + std::string(name), bound);
  return found;
}

// Only labels and buttons are searched, not the contents of input fields. The text is compared as
// the widget stores it, with any markup or shortcut ampersand.
bool Journey::shows_text(std::string_view text, bool contains) const {
  const QString wanted = qstr(text);
  auto matches = [&](const QString& shown_text) {
    return contains ? shown_text.contains(wanted) : shown_text == wanted;
  };
  for (QWidget* w : m_runner->window().findChildren<QWidget*>()) {
    if (!shown(w)) continue;
    if (auto* label = qobject_cast<QLabel*>(w); label && matches(label->text())) return true;
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && matches(button->text())) return true;
  }
  return false;
}

bool Journey::click(std::string_view name) {
  QWidget* target = nullptr;
  if (!wait_until(
          [&] {
            // Looked up again in every round, because the window may replace the widget while
            // events run. No events run between the last successful round and the click, so the
            // pointer is still good there.
            target = find(name);
            // A widget not laid out yet has no size, and a click on it is lost.
            return target && target->isEnabled() && target->isVisible() && !target->size().isEmpty();
          },
          "enabled widget " + std::string(name)))
    return false;
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
  return true;
}

// Deleting the selection first means that an empty text clears the field. type() then looks the
// input up again rather than relying on this pointer.
bool Journey::retype(std::string_view name, std::string_view text) {
  QWidget* input = wait_for(name);
  if (!input) return false;
  input->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(input, Qt::Key_Delete);
  return type(name, text);
}

// Relies on the object names inside Qt's own widget dialog; a dialog without them ends in the
// failure below.
bool Journey::choose_in_file_dialog(const std::filesystem::path& path, std::string_view step) {
  auto* dialog = qobject_cast<QFileDialog*>(wait_for("file-dialog"));
  auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
  auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>("buttonBox") : nullptr;
  if (!name || !buttons) {
    ADD_FAILURE() << "no file dialog with a name input and buttons";
    return false;
  }
  const QString wanted = QString::fromStdString(path.string());
  const auto type_path = [&] {
    name->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, wanted);
  };
  type_path();
  if (!step.empty()) screenshot(step);
  // The accept button is registered under a different role in a saving dialog than in an opening
  // one, so the mode decides which to ask for.
  QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                        : QDialogButtonBox::Open);
  if (!accept) {
    ADD_FAILURE() << "no accept button in the file dialog";
    return false;
  }
  // The dialog reads its folders on a thread of its own, and what it learns
  // late can get in the way on a loaded machine: the completer's list opens
  // after the name was typed (a click while it is open only closes it), or
  // the name is replaced by the file the dialog selected in its folder view.
  // So each round dismisses the list, types the path again where the name
  // is no longer it, and presses the button, for as long as the dialog stays
  // on screen (an accepted dialog hides at once, so nothing is chosen twice).
  QPointer<QFileDialog> used(dialog);
  // Both objects can be deleted while events run, and these pointers then turn null. The plain
  // button pointer is used only while the dialog is still shown.
  QPointer<QLineEdit> field(name);
  const auto shown = [&] { return !used.isNull() && used->isVisible(); };
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (shown() && std::chrono::steady_clock::now() < give_up) {
    // The key goes to the popup itself and only when one is open: Escape sent to the dialog would
    // cancel it.
    if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
    if (!field.isNull() && field->text() != wanted) type_path();
    QTest::mouseClick(accept, Qt::LeftButton);
    if (QTest::qWaitFor([&] { return !shown(); }, 1000)) break;
  }
  if (shown()) {
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* modal = QApplication::activeModalWidget();
    ADD_FAILURE() << "the file dialog stayed open: name \"" << (field ? field->text().toStdString() : "")
                  << "\", button " << (accept->isEnabled() ? "enabled" : "disabled") << ", popup "
                  << (popup ? popup->metaObject()->className() : "none") << ", modal "
                  << (modal ? modal->metaObject()->className() : "none") << ", folder "
                  << used->directory().absolutePath().toStdString();
    screenshot(*used, "file-dialog-stuck");
    return false;
  }
  // A hidden dialog may still exist for a moment. Waiting for its deletion keeps a following step
  // from meeting the old one.
  return wait_until([&] { return used.isNull(); }, "the file dialog to close");
}

bool Journey::type(std::string_view name, std::string_view text) {
  QWidget* target = wait_for(name);
  if (!target) return false;
  // Focus given for a mouse reason does not select a line edit's text, so the keys are added to
  // what the field already holds.
  target->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(target, qstr(text));
  return true;
}

bool Journey::press(std::string_view name, Qt::Key key) {
  QWidget* target = wait_for(name);
  if (!target) return false;
  QTest::keyClick(target, key);
  return true;
}

bool Journey::activate() {
  m_runner->window().activateWindow();
  const bool active = QTest::qWaitForWindowActive(&m_runner->window(),
                                                  static_cast<int>(std::chrono::milliseconds(kPatience).count()));
  EXPECT_TRUE(active) << "the window did not become active";
  return active;
}

void Journey::type_at_focus(std::string_view text) {
  QWindow* window = m_runner->window().windowHandle();
  for (const QChar c : qstr(text)) {
    // Qt names a letter's key by its capital's code point.
    const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
    // The key code is the same for both cases of a letter; the case travels in the event's text,
    // so no Shift is sent. For example "s" and "S" both go out as Key_S.
    QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
  }
}

QScrollArea* Journey::workspace() const { return qobject_cast<QScrollArea*>(find("workspace-content")); }

bool Journey::scroll_workspace_to_end() {
  QScrollArea* area = workspace();
  if (!area) {
    ADD_FAILURE() << "no workspace";
    return false;
  }
  // The end moves while the screen is still being laid out: scroll until it
  // stays where it is.
  QScrollBar* bar = area->verticalScrollBar();
  // No maximum equals -1, so at least two rounds are needed. With maxima of 800, 950 and 950 the
  // third round settles; a page that cannot scroll stays at 0 and runs into the timeout.
  int last = -1;
  return wait_until(
      [&] {
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
        const bool settled = bar->maximum() > 0 && bar->maximum() == last && bar->value() == last;
        last = bar->maximum();
        return settled;
      },
      "a workspace longer than the window, scrolled to its end");
}

bool Journey::in_view(std::string_view name) const {
  QScrollArea* area = workspace();
  QWidget* w = find(name);
  if (!area || !w || !area->viewport()->isAncestorOf(w)) return false;
  const QRect shown = area->viewport()->rect();
  // Viewport coordinates already include the scroll offset. In a viewport 600 high, a widget 40
  // high at 580 is not in view, while one 700 high at 10 is, as only its top is asked for.
  const QRect rect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
  if (rect.height() > shown.height()) return rect.top() >= 0 && rect.top() < shown.height();
  return shown.contains(rect);
}

std::filesystem::path Journey::screenshot(std::string_view step) { return screenshot(m_runner->window(), step); }

std::filesystem::path Journey::screenshot(QWidget& widget, std::string_view step) {
  std::filesystem::create_directories(screens_dir());
  // For example "editor-sftp-form-ru.png". The same journey, step and language give the same name,
  // so a later run overwrites the picture.
  std::filesystem::path file = screens_dir() / (m_name + "-" + std::string(step) + "-" +
                                                std::string(language_tag(state().ui_language)) + ".png");
  // Let the last redraw reach the screen before grabbing it.
  QCoreApplication::processEvents();
  const QPixmap shot = widget.grab();
  EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << "could not write " << file;
  return file;
}

}  // namespace quillmoor::journey
