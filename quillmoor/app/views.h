#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/element.h"

// The views: pure functions of the state that build the element tree. Every
// text is chosen by the calling thread's interface language when built.
// Main thread.
namespace quillmoor {

// The whole window.
[[nodiscard]] Element view_app(const AppState& state);
// The sidebar, or the top bar when compact.
[[nodiscard]] Element view_sidebar(const AppState& state, bool compact);
// The workspace right of the sidebar: header, notice and status lines, body.
[[nodiscard]] Element view_workspace(const AppState& state);
[[nodiscard]] Element view_settings(const AppState& state);
[[nodiscard]] Element view_version_history(moor::UiLanguage language);
[[nodiscard]] Element view_nav_entry(std::string label, Screen target, const AppState& state);
[[nodiscard]] Element view_empty_state(std::string title, std::string body);
[[nodiscard]] Element view_stop_button(const AppState& state);
[[nodiscard]] Element view_quit_dialog(const AppState& state);

// Button colours of action_button.
enum class ButtonColours : std::uint8_t { Secondary, Primary, Danger };
// A compact button: the label in Inter Bold 12; without a message disabled.
[[nodiscard]] Element action_button(std::string label, std::optional<Message> on_press,
                                    ButtonColours colours = ButtonColours::Secondary);
// The content in a white card with padding 15; the border `line` unless given.
[[nodiscard]] Element card(Element content, Look look = Look::Card);

// A byte count in steps of 1024 with one decimal: "512 B", "1.5 KiB", ...
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

}  // namespace quillmoor
