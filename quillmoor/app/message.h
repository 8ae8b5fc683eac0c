#pragma once

#include <type_traits>
#include <variant>

#include "quillmoor/app/messages_archive.h"
#include "quillmoor/app/messages_editor.h"
#include "quillmoor/app/messages_job.h"
#include "quillmoor/app/messages_navigation.h"
#include "quillmoor/app/messages_results.h"
#include "quillmoor/app/messages_tasks.h"
#include "quillmoor/app/messages_update.h"
#include "quillmoor/app/messages_window.h"
#include "quillmoor/app/overloaded.h"

namespace quillmoor {

// Everything that can happen to the window, as plain values, nested by
// group: each group is a variant of its own (messages_*.h) handled by its
// own update_*.cpp. A message converts to Message implicitly, since every
// message type belongs to exactly one group.
using Message = std::variant<NavigationMessage, JobMessage, TasksMessage, ResultMessage, WindowMessage, UpdateMessage,
                             EditorMessage, ArchiveMessage>;

template <class T, class Variant>
inline constexpr bool kVariantHolds = false;
template <class T, class... Ts>
inline constexpr bool kVariantHolds<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

// The message of type T inside a Message (const or not), or nullptr.
template <class T, class M>
[[nodiscard]] auto* message_if_in(M& message) {
  using Found = std::conditional_t<std::is_const_v<M>, const T*, T*>;
  return std::visit(
      [](auto& group) -> Found {
        if constexpr (kVariantHolds<T, std::decay_t<decltype(group)>>)
          return std::get_if<T>(&group);
        else
          return nullptr;
      },
      message);
}

// The message of type T inside `message`, or nullptr when it holds another.
template <class T>
[[nodiscard]] T* message_if(Message& message) {
  return message_if_in<T>(message);
}
template <class T>
[[nodiscard]] const T* message_if(const Message& message) {
  return message_if_in<T>(message);
}
template <class T>
[[nodiscard]] bool holds_message(const Message& message) {
  return message_if<T>(message) != nullptr;
}

}  // namespace quillmoor
