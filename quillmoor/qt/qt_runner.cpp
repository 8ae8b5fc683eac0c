#include "quillmoor/qt/qt_runner.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>

#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/product.h"
#include "quillmoor/app/update.h"
#include "quillmoor/app/views.h"
#include "quillmoor/qt/qt_tray.h"

namespace quillmoor::qt {
namespace {

// How many times a redraw lets the layouts run before the commands that
// need the widgets' places.
constexpr int kLayoutPasses = 3;

}  // namespace

MainWindow::MainWindow(Sink sink) : m_sink(std::move(sink)) {
  setWindowTitle(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
  resize(static_cast<int>(kStartWidth), static_cast<int>(kStartHeight));
  setMinimumSize(static_cast<int>(kMinWidth), static_cast<int>(kMinHeight));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The update function decides what a close request does.
  event->ignore();
  m_sink(msg::WindowCloseRequested{reinterpret_cast<std::uintptr_t>(this)});
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_sink(msg::WindowResized{static_cast<float>(width())});
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_opened) return;
  m_opened = true;
  m_sink(msg::WindowOpened{reinterpret_cast<std::uintptr_t>(this)});
}

void Mailbox::post(Message message) {
  std::lock_guard lock(m_mutex);
  if (!m_loop) return;
  QMetaObject::invokeMethod(
      m_loop, [deliver = m_deliver, message = std::move(message)]() mutable { deliver(std::move(message)); },
      Qt::QueuedConnection);
}

void Mailbox::attach(QObject* loop, std::function<void(Message)> deliver) {
  std::lock_guard lock(m_mutex);
  m_loop = loop;
  m_deliver = std::move(deliver);
}

void Mailbox::detach() {
  std::lock_guard lock(m_mutex);
  m_loop = nullptr;
  m_deliver = nullptr;
}

QtRunner::QtRunner(const BootSettings& settings) : m_mailbox(std::make_shared<Mailbox>()) {
  m_mailbox->attach(this, [this](Message message) { dispatch(std::move(message)); });
  m_window = std::make_unique<MainWindow>([this](Message message) { post(std::move(message)); });
  m_reconciler = std::make_unique<Reconciler>(m_window.get(), [this](Message message) { post(std::move(message)); });
  std::shared_ptr<Mailbox> mailbox = m_mailbox;
  auto [state, first] = new_app_state(settings, [mailbox](moor::UiLanguage language) {
    return create_tray_icon(language, [mailbox](Message message) { mailbox->post(std::move(message)); });
  });
  m_state = std::move(state);
  qApp->installEventFilter(this);
  render();
  run(std::move(first));
  resubscribe();
}

QtRunner::~QtRunner() {
  m_mailbox->detach();
  qApp->removeEventFilter(this);
  m_timers.clear();
  m_state.reset();  // removes the tray icon while the application still exists
}

bool QtRunner::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool modified = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!modified && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      post(msg::FocusMove{key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)});
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void QtRunner::dispatch(Message message) {
  const std::optional<std::string> notice_before = m_state->notice;
  const bool error_before = m_state->notice_is_error;
  Task task = update_in_language(*m_state, std::move(message));
  // The window first shows the new state, so that the task's scroll and
  // focus commands find the widgets of the screen they were meant for, laid
  // out at their new places.
  render();
  run(std::move(task));
  if (m_state->notice && (m_state->notice != notice_before || m_state->notice_is_error != error_before))
    show_notice();
  resubscribe();
}

void QtRunner::render() {
  // Before anything is built: a file dialog that this update opens reads
  // the toolkit's texts in the window's language.
  m_translation.follow(m_state->ui_language);
  {
    moor::UiLanguageScope scope(m_state->ui_language);
    m_reconciler->reconcile(view_app(*m_state));
  }
  // Lay the new tree out now rather than at the next turn of the loop:
  // scrolling to a widget needs its place. A pass may ask for another (a
  // wrapped text's height follows its width), hence a few.
  for (int pass = 0; pass < kLayoutPasses; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void QtRunner::show_notice() {
  // The notice stands at the top of the workspace, while the control that
  // caused it may sit far below: bring it into view, scrolling no further
  // than needed.
  QWidget* notice = m_reconciler->find(kNoticeId);
  auto* area = qobject_cast<QScrollArea*>(m_reconciler->find(kWorkspaceContentId));
  if (notice && area && area->widget() && area->widget()->isAncestorOf(notice)) area->ensureWidgetVisible(notice);
}

void QtRunner::resubscribe() {
  Subscription wanted = subscription(*m_state);
  std::map<TimerKind, std::unique_ptr<QTimer>> next;
  for (const TimerSource& source : wanted.timers) {
    auto found = m_timers.find(source.kind);
    if (found != m_timers.end()) {
      next[source.kind] = std::move(found->second);
      continue;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(static_cast<int>(source.every.count()));
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, kind = source.kind] {
      if (std::optional<Message> message = timer_message(kind)) dispatch(std::move(*message));
    });
    timer->start();
    next[source.kind] = std::move(timer);
  }
  m_timers = std::move(next);  // timers no longer wanted are stopped and dropped here
}

namespace {

std::pair<FileDialogKind, std::uint8_t> dialog_purpose(const FileDialogRequest& request) {
  return {request.kind,
          request.kind == FileDialogKind::EditorFile ? static_cast<std::uint8_t>(request.field) : std::uint8_t{0}};
}

}  // namespace

QString QtRunner::dialog_folder(const FileDialogRequest& request) const {
  auto found = m_dialog_folders.find(dialog_purpose(request));
  if (found != m_dialog_folders.end() && QFileInfo(found->second).isDir()) return found->second;
  return QDir::homePath();
}

void QtRunner::open_native_dialog(command::OpenNativeDialog command) {
  // Window-modal and not blocking: the loop (timers, operation results)
  // goes on while the dialog is open; its end becomes FileDialogClosed.
  auto* dialog = new QFileDialog(m_window.get());
  dialog->setObjectName(QStringLiteral("file-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  using Mode = NativeDialogSpec::Mode;
  const NativeDialogSpec& spec = command.spec;
  switch (spec.mode) {
    case Mode::OpenFile: dialog->setFileMode(QFileDialog::ExistingFile); break;
    case Mode::OpenFolder:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
      break;
    case Mode::SaveFile:
      dialog->setFileMode(QFileDialog::AnyFile);
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      break;
  }
  if (spec.filter_name) {
    QStringList patterns;
    for (const std::string& extension : spec.extensions)
      patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    dialog->setNameFilter(QString::fromStdString(*spec.filter_name) + QStringLiteral(" (") + patterns.join(' ') +
                          QStringLiteral(")"));
  }
  // Not the program's working folder, which means nothing to the user.
  dialog->setDirectory(dialog_folder(command.request));
  if (spec.default_name) dialog->selectFile(QString::fromStdString(*spec.default_name));
  std::shared_ptr<Mailbox> mailbox = m_mailbox;
  const bool folders = spec.mode == Mode::OpenFolder;
  // The dialog is the window's child: it and this connection go before the
  // runner does.
  QObject::connect(dialog, &QFileDialog::finished, dialog,
                   [this, dialog, folders, mailbox, request = std::move(command.request)](int result) {
                     std::optional<std::string> path;
                     const QStringList chosen = dialog->selectedFiles();
                     if (result == QDialog::Accepted && !chosen.isEmpty()) {
                       const QFileInfo file(chosen.front());
                       m_dialog_folders[dialog_purpose(request)] =
                           folders ? file.absoluteFilePath() : file.absolutePath();
                       const QByteArray bytes = QFile::encodeName(chosen.front());
                       path = std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                     }
                     mailbox->post(msg::FileDialogClosed{request, std::move(path)});
                   });
  dialog->open();
}

void QtRunner::run(Task task) {
  bool ended = false;
  for (Command& c : task.commands) {
    if (ended) break;
    std::visit(
        [&](auto& cmd) {
          using T = std::decay_t<decltype(cmd)>;
          if constexpr (std::is_same_v<T, command::RunOperation>) {
            std::shared_ptr<Mailbox> mailbox = m_mailbox;
            start_background_operation(std::move(cmd.operation),
                                       [mailbox](Message message) { mailbox->post(std::move(message)); });
          } else if constexpr (std::is_same_v<T, command::Exit>) {
            QApplication::exit(0);
            ended = true;
          } else if constexpr (std::is_same_v<T, command::PrintErrorAndExit>) {
            print_error_line(cmd.text);
            QApplication::exit(0);
            ended = true;
          } else if constexpr (std::is_same_v<T, command::OpenInBrowser>) {
            // Only the fixed text is reported: the system's reason is not shown.
            const bool opened = QDesktopServices::openUrl(QUrl(QString::fromStdString(cmd.url)));
            post(msg::WebsiteOpened{opened ? std::nullopt : std::optional<std::string>(cmd.failure_text)});
          } else if constexpr (std::is_same_v<T, command::CloseRemoteBrowser>) {
            close_remote_browser_async(std::move(cmd.catalog), cmd.session_id);
          } else if constexpr (std::is_same_v<T, command::CreateReadinessMark>) {
            if (!create_readiness_mark(cmd.path)) {
              QApplication::exit(0);
              ended = true;
            }
          } else if constexpr (std::is_same_v<T, command::HideWindow>) {
            m_window->hide();
          } else if constexpr (std::is_same_v<T, command::ShowWindow>) {
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
          } else if constexpr (std::is_same_v<T, command::ScrollToTop>) {
            if (auto* area = qobject_cast<QScrollArea*>(m_reconciler->find(cmd.widget_id))) {
              area->verticalScrollBar()->setValue(0);
              area->horizontalScrollBar()->setValue(0);
            }
          } else if constexpr (std::is_same_v<T, command::FocusInput>) {
            if (QWidget* input = m_reconciler->find(cmd.widget_id)) input->setFocus(Qt::OtherFocusReason);
          } else if constexpr (std::is_same_v<T, command::MoveFocus>) {
            m_window->move_focus(cmd.backward);
          } else if constexpr (std::is_same_v<T, command::WriteClipboard>) {
            QApplication::clipboard()->setText(QString::fromStdString(cmd.text));
          } else if constexpr (std::is_same_v<T, command::OpenNativeDialog>) {
            open_native_dialog(std::move(cmd));
          }
        },
        c);
  }
}

}  // namespace quillmoor::qt
