#pragma once

#include <memory>

#include "quillmoor/app/background_operation.h"
#include "quillmoor/app/message.h"
#include "quillmoor/app/tray_icon.h"

namespace quillmoor::qt {

// Makes the notification-area icon: tip "Дорби", a click sends ShowWindow,
// the menu holds "Open Дорби" (ShowWindow) and "Quit" (QuitRequested).
// Nothing when the session has no notification area. Main thread.
[[nodiscard]] std::unique_ptr<TrayIcon> create_tray_icon(moor::UiLanguage language, Poster<Message> post);

}  // namespace quillmoor::qt
