#pragma once

#include <filesystem>
#include <string>

#include "quillmoor/app/app_state.h"
#include "quillmoor/app/task.h"

// Exporting a project to a password-protected project file and importing one
// back as a new project. Main thread, inside update; the operations run on
// their threads.
namespace quillmoor {

// The shortest project-file password, in Unicode scalar values.
inline constexpr std::size_t kProjectFilePasswordMin = 12;

// "Export project…": the password dialog for the project.
[[nodiscard]] Task open_export_dialog(AppState& state, const std::string& project_id);
// The export password is long enough and repeated byte for byte.
[[nodiscard]] bool export_password_ready(const ProjectFileDialog& dialog);
// Export: asks for the destination (native save dialog); import: starts
// "Importing project" when a password is typed.
[[nodiscard]] Task submit_project_file(AppState& state);
// A file chosen for an import opens the dialog in import mode.
[[nodiscard]] Task open_import_dialog(AppState& state, std::filesystem::path path);
// A destination chosen for an export starts "Encrypting and saving project file".
[[nodiscard]] Task start_project_export(AppState& state, std::filesystem::path destination);
// The answer of a native file dialog for the editor's file inputs and the
// project files (other kinds are left to their screens): the dialog is
// closed; a chosen path becomes the field's text, opens the import dialog or
// starts the export.
[[nodiscard]] Task apply_editor_file_choice(AppState& state, const msg::FileDialogClosed& closed);
[[nodiscard]] Task project_file_finished(AppState& state, moor::Result<ProjectFileOutcome>& result);

}  // namespace quillmoor
