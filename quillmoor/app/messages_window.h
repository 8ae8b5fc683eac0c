#pragma once

#include <cstdint>

// Messages of the window, the notification-area icon and quitting.
namespace quillmoor {
using WindowId = std::uint64_t;
}

namespace quillmoor::msg {

struct WindowOpened {
  WindowId id = 0;
};
struct WindowResized {
  float width = 0;
};
struct WindowCloseRequested {
  WindowId id = 0;
};
struct ShowWindow {};
struct QuitRequested {};
struct TaskbarCreated {};
struct ConfirmQuit {};
struct CancelQuit {};
// Tab pressed; `backward` when Shift was held.
struct FocusMove {
  bool backward = false;
};

}  // namespace quillmoor::msg
