#pragma once

#include <map>
#include <memory>
#include <mutex>

#include <QObject>
#include <QTimer>
#include <QWidget>

#include "moor-core/base/result.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/boot_settings.h"
#include "quillmoor/app/subscription.h"
#include "quillmoor/qt/reconciler.h"
#include "quillmoor/qt/toolkit_translation.h"

namespace quillmoor::qt {

// The main window: its close request, size and first showing become
// messages; it never closes by itself.
class MainWindow final : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  explicit MainWindow(Sink sink);
  // Moves the keyboard focus to the next (or previous) focusable widget.
  void move_focus(bool backward) { focusNextPrevChild(!backward); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  Sink m_sink;
  bool m_opened = false;
};

// Where operation threads post their results: forwards to the runner's loop
// while it lives, drops afterwards. Any thread.
class Mailbox {
 public:
  void post(Message message);
  void attach(QObject* loop, std::function<void(Message)> deliver);
  void detach();

 private:
  std::mutex m_mutex;
  QObject* m_loop = nullptr;  // guarded by m_mutex
  std::function<void(Message)> m_deliver;
};

// Drives boot, update, view and subscription on the Qt event loop: every
// message goes through update_in_language, then the task's commands run,
// the view is rebuilt and reconciled, and the timers follow the new
// subscription. Main thread.
class QtRunner final : public QObject {
 public:
  explicit QtRunner(const BootSettings& settings);
  ~QtRunner() override;

  // Posts a message to the loop. Any thread.
  void post(Message message) { m_mailbox->post(std::move(message)); }
  // Handles one message now. Main thread.
  void dispatch(Message message);

  [[nodiscard]] MainWindow& window() { return *m_window; }
  [[nodiscard]] const AppState& state() const { return *m_state; }
  [[nodiscard]] Reconciler& reconciler() { return *m_reconciler; }

 protected:
  // Tab and Shift+Tab become FocusMove.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void run(Task task);
  void open_native_dialog(command::OpenNativeDialog command);
  // Where a chooser for this request opens: the last folder used for the
  // same purpose while it still exists, else the user's home folder.
  [[nodiscard]] QString dialog_folder(const FileDialogRequest& request) const;
  // Rebuilds the window from the state and lays it out.
  void render();
  // Scrolls the workspace so that the notice line is in view.
  void show_notice();
  void resubscribe();

  std::shared_ptr<Mailbox> m_mailbox;
  // The reconciler outlives the window: the window's widgets tell it when
  // they are destroyed.
  std::unique_ptr<Reconciler> m_reconciler;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<AppState> m_state;
  std::map<TimerKind, std::unique_ptr<QTimer>> m_timers;
  ToolkitTranslation m_translation;
  // The folder last used by each purpose of a file dialog: its kind, and
  // for editor files the field.
  std::map<std::pair<FileDialogKind, std::uint8_t>, QString> m_dialog_folders;
};

}  // namespace quillmoor::qt
