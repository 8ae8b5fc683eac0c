/*
 * Builds one dialog for both exporting and importing a project file; the alternative held in
 * dialog.mode decides which. Export shows a warning about the contents, a length hint and a second
 * password field, while import shows the file's name. One optional submit message serves the Enter
 * key in the fields and the submit button, so both follow the same condition.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/project_file_actions.h"
#include "quillmoor/app/view_editor.h"

// The password dialog of a project file, shown in place of the screen.
namespace quillmoor {

// The state must hold a project file dialog, since the optional is dereferenced without a check.
Element view_project_file_dialog(const AppState& state) {
  const ProjectFileDialog& dialog = *state.editing.project_file_dialog;
  const bool ready = may_act(state);
  const auto* exporting = std::get_if<ProjectFileDialog::Export>(&dialog.mode);
  // Export leaves the password rules to export_password_ready; import just needs a password that
  // is not empty, as no repeat is asked for.
  const bool valid = ready && (exporting ? export_password_ready(dialog) : !dialog.password.empty());
  // Enter submits the form while it is valid, as the submit button does.
  std::optional<Message> submit;
  if (valid) submit = msg::SubmitProjectFile{};
  // Captures by reference, which works because it is called only within this function. Each field
  // copies submit, so these calls have to come before the button moves it away.
  auto masked_input = [&](std::string placeholder, const moor::SecretBuffer& value, std::string id, bool repeat) {
    std::function<Message(std::string)> on_input;
    if (ready) {
      // The handler outlives this function inside the element, so it captures repeat by value.
      on_input = [repeat](std::string typed) -> Message {
        if (repeat) return msg::ProjectFilePasswordRepeatChanged{std::move(typed)};
        return msg::ProjectFilePasswordChanged{std::move(typed)};
      };
    }
    // The input shows the typed text: the widget needs it as a plain string.
    return text_input(std::move(placeholder), std::string(value.view()), std::move(on_input))
        .with_id(std::move(id))
        .with_masked(true)
        .with_size(14)
        .with_padding(10)
        .on_enter(submit)
        .fill_width();
  };
  std::vector<Element> items;
  if (exporting) {
    items.push_back(
        text(moor::texts::kProjectFileIncludesSavedSettingsPasswordsAndKey.str()).with_size(14).wrapped());
    if (exporting->uses_ssh_agent) {
      items.push_back(text(moor::texts::kSshAgentKeepsItsKeysOnThisComputer.str())
                          .with_size(13)
                          .with_tone(Tone::Warning)
                          .wrapped());
    }
  } else {
    // std::get throws unless the mode is Import, which this branch counts on once Export is ruled
    // out.
    const std::filesystem::path& path = std::get<ProjectFileDialog::Import>(dialog.mode).path;
    // A path that ends in a separator has an empty filename; the whole path is shown then.
    const std::string name = path.filename().empty() ? path.string() : path.filename().string();
    items.push_back(text(name).with_face(Face::Mono).with_size(12));
  }
  items.push_back(
      masked_input(moor::texts::kProjectFilePassword.str(), dialog.password, "project-file-password", false));
  if (exporting) {
    items.push_back(
        text(moor::format_text(moor::texts::kAtLeastCharacters, {std::to_string(kProjectFilePasswordMin)}))
            .with_size(12)
            .with_tone(Tone::Muted));
    items.push_back(masked_input(moor::texts::kRepeatPassword.str(), dialog.repeat, "project-file-repeat", true));
  }
  // Cancel follows may_act alone, so a missing or short password does not block leaving the
  // dialog.
  std::optional<Message> cancel;
  if (ready) cancel = msg::CancelProjectFile{};
  items.push_back(
      row({action_button(moor::texts::kCancel.str(), std::move(cancel)).with_id("project-file-cancel"),
           action_button(
               (exporting ? moor::texts::kSaveProjectFileEllipsis : moor::texts::kImportProjectButton).str(),
               std::move(submit), ButtonColours::Primary)
               .with_id("project-file-submit")})
          .with_spacing(8));
  return card(column(std::move(items)).with_spacing(12)).with_id("project-file-dialog");
}

}  // namespace quillmoor
