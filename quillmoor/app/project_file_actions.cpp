/*
 * Carries a project-file export or import from its password dialog to the finished result. An
 * export opens the dialog first and asks for a destination once the password is valid; an import
 * starts from the chosen file and then asks for the password. Both run their worker through one
 * shared starter and end in project_file_finished. The dialog in state.editing ties the steps
 * together: it holds the passwords and the mode, and a step that finds it gone or in the wrong
 * mode does nothing.
 */
#include "quillmoor/app/project_file_actions.h"

#include "moor-core/base/utf8.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/project_file/project_file_transfer.h"
#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/editor_edits.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/file_dialog.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {
namespace {

// Works like run_labelled_operation but answers with ProjectFileFinished, so success and failure
// both reach project_file_finished.
Task project_file_operation(AppState& state, const moor::TextPair& label,
                            std::function<moor::Result<ProjectFileOutcome>()> worker) {
  if (!may_act(state)) return {};
  state.operation_label = label.str();
  return background_task([worker = std::move(worker)]() -> Message { return msg::ProjectFileFinished{worker()}; },
                         [](moor::Error error) -> Message { return msg::ProjectFileFinished{std::move(error)}; });
}

}  // namespace

// Counts characters, not bytes: 12 Cyrillic letters take 24 bytes and just pass, while 11 Latin
// letters fail.
bool export_password_ready(const ProjectFileDialog& dialog) {
  return moor::scalar_count(dialog.password.view()) >= kProjectFilePasswordMin && dialog.password == dialog.repeat;
}

Task open_export_dialog(AppState& state, const std::string& project_id) {
  if (!may_act(state) || !state.overview) return {};
  const moor::Profile* project = find_overview_project(*state.overview, project_id);
  if (project == nullptr) return {};
  // Whether the project uses the SSH agent is settled once, when the dialog opens, and kept with
  // its mode.
  state.editing.project_file_dialog =
      ProjectFileDialog{{}, {}, ProjectFileDialog::Export{project_id, moor::desktop::uses_ssh_agent(*project)}};
  state.notice.reset();
  // The password comes first in the dialog: the keys typed next go there.
  return Task(command::ScrollToTop{std::string(kWorkspaceContentId)})
      .then(command::FocusInput{"project-file-password"});
}

Task open_import_dialog(AppState& state, std::filesystem::path path) {
  // Replaces any dialog already open, so a newly chosen file starts with an empty password.
  state.editing.project_file_dialog = ProjectFileDialog{{}, {}, ProjectFileDialog::Import{std::move(path)}};
  state.notice.reset();
  // The password is all the dialog asks for: the keys typed next go there.
  return Task(command::ScrollToTop{std::string(kWorkspaceContentId)})
      .then(command::FocusInput{"project-file-password"});
}

Task submit_project_file(AppState& state) {
  if (!may_act(state) || !state.editing.project_file_dialog) return {};
  ProjectFileDialog& dialog = *state.editing.project_file_dialog;
  if (std::holds_alternative<ProjectFileDialog::Export>(dialog.mode)) {
    if (!export_password_ready(dialog)) return {};
    // No export runs yet: the chosen path comes back through apply_editor_file_choice, which calls
    // start_project_export.
    return open_file_dialog(state, FileDialogRequest::of(FileDialogKind::ProjectFileExport));
  }
  // The minimum length binds only new files. An import takes any non-empty password and lets the
  // file decide whether it fits.
  if (dialog.password.empty()) return {};
  // The worker gets its own clone of the password, so the dialog keeps what was typed if the
  // import fails. The shared_ptr makes the lambda copyable, as std::function requires; the worker
  // moves the buffer out and can therefore run only once.
  return project_file_operation(state, moor::texts::kImportingProject,
                                [catalog = state.catalog, store = state.backup_steps->credential_store,
                                 path = std::get<ProjectFileDialog::Import>(dialog.mode).path,
                                 password = std::make_shared<moor::SecretBuffer>(
                                     dialog.password.clone())]() -> moor::Result<ProjectFileOutcome> {
                                  auto imported =
                                      moor::desktop::import_project_file(*catalog, store, path, std::move(*password));
                                  if (!imported) return moor::Result<ProjectFileOutcome>(imported.error());
                                  return moor::Result<ProjectFileOutcome>(
                                      ProjectFileOutcome{std::move(imported->profile_id), imported->uses_ssh_agent});
                                });
}

Task start_project_export(AppState& state, std::filesystem::path destination) {
  if (!state.editing.project_file_dialog) return {};
  const ProjectFileDialog& dialog = *state.editing.project_file_dialog;
  const auto* mode = std::get_if<ProjectFileDialog::Export>(&dialog.mode);
  // Checked again because the dialog may have been closed, switched to an import or edited while
  // the native one was open.
  if (mode == nullptr || !export_password_ready(dialog)) return {};
  return project_file_operation(
      state, moor::texts::kEncryptingAndSavingProjectFile,
      [catalog = state.catalog, store = state.backup_steps->credential_store, id = mode->project_id,
       destination = std::move(destination),
       password =
           std::make_shared<moor::SecretBuffer>(dialog.password.clone())]() -> moor::Result<ProjectFileOutcome> {
        auto exported = moor::desktop::export_project_file(*catalog, *store, id, destination, std::move(*password));
        if (!exported) return moor::Result<ProjectFileOutcome>(exported.error());
        return moor::Result<ProjectFileOutcome>(ProjectFileOutcome{});
      });
}

Task apply_editor_file_choice(AppState& state, const msg::FileDialogClosed& closed) {
  // Cleared before the path is looked at, so a cancelled dialog, which brings no path, also counts
  // as closed.
  state.file_dialog_open = false;
  if (!closed.path) return {};
  switch (closed.request.kind) {
    case FileDialogKind::EditorFile:
      apply_editor_text(state, closed.request.field, std::string(*closed.path));
      return {};
    case FileDialogKind::ProjectFileImport: return open_import_dialog(state, *closed.path);
    case FileDialogKind::ProjectFileExport: return start_project_export(state, *closed.path);
    default: return {};
  }
}

Task project_file_finished(AppState& state, moor::Result<ProjectFileOutcome>& result) {
  // Must come before the refresh calls below, which set a label of their own.
  state.operation_label.reset();
  if (!result.has_value()) {
    set_notice(state, error_text(result.error()), true);
    // The password dialog stays open for another try; only the catalog is read again.
    state.refresh_pending = true;
    return refresh_catalog_if_pending(state);
  }
  state.editing.project_file_dialog.reset();
  // Without an imported id this was an export. It adds no project, so the overview needs no
  // refresh.
  if (!result->imported_id) {
    set_notice(state, moor::texts::kEncryptedProjectFileSaved.str(), false);
    return {};
  }
  close_project_editor(state);
  // The overview does not list the new project until this refresh. If it cannot start now, the
  // flag stays set for a later call.
  state.refresh_pending = true;
  state.screen = Screen::project(*result->imported_id);
  state.project_page.tab = ProjectTab::Backups;
  set_notice(state,
             result->uses_ssh_agent ? moor::texts::kProjectImportedLoadMatchingKeyIntoYourSsh.str()
                                    : moor::texts::kProjectImported.str(),
             false);
  Task task = command::ScrollToTop{std::string(kWorkspaceContentId)};
  return task.then(refresh_catalog_if_pending(state));
}

}  // namespace quillmoor
