#pragma once

#include <functional>

#include <QWidget>

#include "quillmoor/app/message.h"
#include "quillmoor/app/task.h"

namespace quillmoor::qt {

// The object name of the open file dialog, for tests that drive it.
inline constexpr const char* kFileDialogName = "file-dialog";

// Opens the file dialog of the request's kind over `parent` without blocking
// the event loop: a file to open (the archive or project filter where the
// kind has one), a folder, or a file to save with its proposed name. When it
// closes, `post` gets FileDialogClosed with the chosen path, or none when the
// user cancelled. Main thread.
void open_file_dialog(QWidget* parent, const command::OpenNativeDialog& request,
                      const std::function<void(Message)>& post);

}  // namespace quillmoor::qt
