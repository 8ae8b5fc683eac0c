#pragma once

#include <cstdint>
#include <variant>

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

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using WindowMessage =
    std::variant<msg::FocusMove, msg::WindowOpened, msg::WindowCloseRequested, msg::ShowWindow, msg::QuitRequested,
                 msg::TaskbarCreated, msg::ConfirmQuit, msg::CancelQuit, msg::WindowResized>;

}  // namespace quillmoor
