#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmoor/app/editor_state.h"
#include "quillmoor/app/views.h"

// The project editor's view and the building blocks its parts share. Pure
// functions of the state; texts in the calling thread's language. Widget ids:
// inputs "field-<name>" (the name input "project-name"), checkboxes
// "toggle-<id>", choice buttons "choice-<kind>-<value>", file buttons
// "choose-file-<name>".
namespace quillmoor {

// The form, or the folder chooser while a listing is shown.
[[nodiscard]] Element view_project_editor(const AppState& state);
// The project file's password dialog (while one is open).
[[nodiscard]] Element view_project_file_dialog(const AppState& state);

namespace editor_view {

struct Form {
  const AppState& state;
  const ProjectEditor& editor;
  bool enabled;
};

[[nodiscard]] Element labelled_input(const Form& f, std::uint8_t id, const moor::TextPair& label,
                                     std::string placeholder);
[[nodiscard]] Element file_input(const Form& f, std::uint8_t id, const moor::TextPair& label, std::string placeholder);
[[nodiscard]] Element editor_checkbox(const Form& f, const moor::TextPair& label, bool state, std::uint8_t toggle_id);
[[nodiscard]] Element choice_row(const Form& f, const moor::TextPair& label, std::uint8_t kind,
                                 std::string_view current, const std::vector<std::pair<std::string, std::string>>& items);
// The buttons of a kind's choice row: each carries the kind's stored text
// (read back into the kind by the editor) and shows its label.
template <class E>
[[nodiscard]] std::vector<std::pair<std::string, std::string>> kind_choices(
    std::initializer_list<std::pair<E, moor::TextPair>> kinds) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [kind, label] : kinds) items.emplace_back(moor::kind_name(kind), label.str());
  return items;
}
[[nodiscard]] Element hint(const moor::TextPair& text);
[[nodiscard]] Element label_text(std::string text);
[[nodiscard]] Element ssh_auth_block(const Form& f, SshTarget target);
[[nodiscard]] Element host_key_panel(const Form& f, SshTarget target);

// Children of the form column for the connection of the current kind.
void connection_section(const Form& f, std::vector<Element>& out);
[[nodiscard]] Element database_section(const Form& f);
[[nodiscard]] Element crawl_preview_block(const Form& f);
[[nodiscard]] Element folder_chooser(const AppState& state, const RemoteListing& listing);
// The parent of a listed path; empty when it has none.
[[nodiscard]] std::string remote_parent_path(std::string_view path);

}  // namespace editor_view
}  // namespace quillmoor
