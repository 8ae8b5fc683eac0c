#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "moor-core/json/uuid.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "quillmoor/app/background_operation.h"
#include "quillmoor/app/file_dialog_request.h"
#include "quillmoor/app/message.h"
#include "quillmoor/app/native_dialog_spec.h"

namespace quillmoor {

// What update asks of the runner besides the new state.
namespace command {

// Starts a background operation (start_background_operation).
struct RunOperation {
  BackgroundOperation<Message> operation;
};
// Ends the program; the process then exits with status 0.
struct Exit {};
struct HideWindow {};
// Windowed mode, not minimised, focused.
struct ShowWindow {};
// Scrolls the scrollable with this widget id to its start on both axes.
struct ScrollToTop {
  std::string widget_id;
};
struct FocusInput {
  std::string widget_id;
};
struct MoveFocus {
  bool backward = false;
};
struct WriteClipboard {
  std::string text;
};
// Opens the native dialog and answers FileDialogClosed.
struct OpenNativeDialog {
  FileDialogRequest request;
  NativeDialogSpec spec;
};
// Writes the text and a line feed to the standard error, then ends the
// program as Exit does.
struct PrintErrorAndExit {
  std::string text;
};
// Creates the readiness mark of a relaunch after an update, new and empty;
// when it cannot, writes the system's text to the standard error and ends
// the program (the later commands of the task do not run).
struct CreateReadinessMark {
  std::filesystem::path path;
};
// Opens the address with the default browser and answers WebsiteOpened:
// nothing, or `failure_text` (chosen in the window's language when asked).
struct OpenInBrowser {
  std::string url;
  std::string failure_text;
};
// Ends a remote browsing session on a thread of its own
// (close_remote_browser_async with the state's catalog).
struct CloseRemoteBrowser {
  std::shared_ptr<moor::desktop::DesktopCatalog> catalog;
  moor::Uuid session_id;
};

}  // namespace command

using Command = std::variant<command::RunOperation, command::Exit, command::HideWindow, command::ShowWindow,
                             command::ScrollToTop, command::FocusInput, command::MoveFocus, command::WriteClipboard,
                             command::OpenNativeDialog, command::PrintErrorAndExit, command::CreateReadinessMark,
                             command::CloseRemoteBrowser, command::OpenInBrowser>;

// A batch of commands, run in order by the runner; empty: nothing to do.
struct Task {
  std::vector<Command> commands;

  Task() = default;
  template <class C>
    requires std::is_constructible_v<Command, C&&> Task(C&& c) {  // NOLINT: a single command is a task
      commands.emplace_back(std::forward<C>(c));
    }

  [[nodiscard]] bool empty() const { return commands.empty(); }
  // Appends the other task's commands after this one's.
  Task& then(Task other) {
    for (Command& c : other.commands) commands.push_back(std::move(c));
    return *this;
  }
  template <class C>
  [[nodiscard]] bool has() const {
    for (const Command& c : commands)
      if (std::holds_alternative<C>(c)) return true;
    return false;
  }
};

// The process side of PrintErrorAndExit and CreateReadinessMark, for the
// runners: writes one line to the standard error; creates the mark (false
// after writing the system's text when it cannot). Main thread.
void print_error_line(const std::string& text);
[[nodiscard]] bool create_readiness_mark(const std::filesystem::path& path);

// Starts the operation on a detached thread named `quillmoor-operation`:
// the thread sets its language flag, runs the worker and posts its message;
// a thread that ends without one posts failed(stopped_text), and a thread
// that cannot be started posts failed(the system's text) from here. Exactly
// one message is posted either way. Any thread.
void start_background_operation(BackgroundOperation<Message> operation, Poster<Message> post);

// How many operation threads have started and not yet ended. Any thread.
[[nodiscard]] std::size_t live_background_operations();
// Waits until no operation thread runs, at most `bound`; true when none
// runs. The program's end calls it so that no worker runs into static
// destruction. Any thread but an operation thread.
[[nodiscard]] bool wait_for_background_operations(std::chrono::milliseconds bound);

}  // namespace quillmoor
