#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillmoor/app/background_operation.h"
#include "quillmoor/app/file_dialog_request.h"
#include "quillmoor/app/message.h"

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
  // The filter names, in the window's language when the dialog was asked for.
  std::string archive_filter;
  std::string project_filter;
};

}  // namespace command

using Command = std::variant<command::RunOperation, command::Exit, command::HideWindow, command::ShowWindow,
                             command::ScrollToTop, command::FocusInput, command::MoveFocus, command::WriteClipboard,
                             command::OpenNativeDialog>;

// A batch of commands, run in order by the runner; empty: nothing to do.
struct Task {
  std::vector<Command> commands;

  Task() = default;
  template <class C>
    requires std::is_constructible_v<Command, C&&>
  Task(C&& c) {  // NOLINT: a single command is a task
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

// Starts the operation on a detached thread named `quillmoor-operation`:
// the thread sets its language flag, runs the worker and posts its message;
// a thread that ends without one posts failed(stopped_text), and a thread
// that cannot be started posts failed(the system's text) from here. Exactly
// one message is posted either way. Any thread.
void start_background_operation(BackgroundOperation<Message> operation, Poster<Message> post);

}  // namespace quillmoor
