#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmoor/app/editor_state.h"
#include "quillmoor/app/views.h"

// The project editor's view and the building blocks its parts share. Pure
// functions of the state; texts in the calling thread's language. Widget ids:
// inputs "field-<name>" (the name input "project-name"), checkboxes
// "toggle-<number>", choice buttons "choice-<row number>-<stored text of the
// value>" (rows: 0 connection kind, 1 site sign-in, 2 engine, 3 transport,
// 4 TLS mode, 5 database SSH sign-in), file buttons "choose-file-<name>".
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

[[nodiscard]] Element labelled_input(const Form& f, Field id, const moor::TextPair& label, std::string placeholder);
[[nodiscard]] Element file_input(const Form& f, Field id, const moor::TextPair& label, std::string placeholder);
[[nodiscard]] Element editor_checkbox(const Form& f, const moor::TextPair& label, bool state, Toggle toggle);
// One button of a choice row: what it picks and its label.
struct ChoiceItem {
  Choice choice;
  std::string label;
};
// A row of choice buttons; the one whose choice equals `current` is marked.
[[nodiscard]] Element choice_row(const Form& f, const moor::TextPair& label, const Choice& current,
                                 const std::vector<ChoiceItem>& items);
// The items of a row whose choice `C` carries one value of `E`.
template <class C, class E>
[[nodiscard]] std::vector<ChoiceItem> choice_items(std::initializer_list<std::pair<E, moor::TextPair>> values) {
  std::vector<ChoiceItem> items;
  for (const auto& [value, label] : values) items.push_back({C{value}, label.str()});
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
