/*
 * Turns a dialog request into settings for a native dialog and later routes the chosen path by the
 * same request. open_file_dialog sets file_dialog_open and returns a command carrying both request
 * and settings; the answer comes back through apply_chosen_path, which hands the path to the log
 * export, the editor or the archive code. The flag must be cleared before that call, because the
 * log export starts nothing while it is set.
 */
#include "quillmoor/app/file_dialog.h"

#include "moor-core/json/reader.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/job_log/job_log.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/project_file_actions.h"
#include "quillmoor/app/update_archive.h"

namespace quillmoor {
namespace {

// Refuses silently, with an empty task, when there is no catalog or overview, or while an
// operation or a dialog is still marked as open.
Task export_job_log(AppState& state, const std::string& job_id, const std::string& path) {
  if (!state.catalog || state.operation_label || state.file_dialog_open || !state.overview) return {};
  // The lambda owns copies of the folder, job id and path, so the work needs nothing from AppState
  // once it is started.
  return run_labelled_operation(state, moor::texts::kExportingLog,
                                [folder = state.catalog->data_folder(), job_id, path]() -> OperationResult {
                                  moor::Result<void> copied = moor::desktop::export_job_log(folder, job_id, path);
                                  if (!copied) return OperationResult(copied.error());
                                  return OperationResult(outcome::Notice{moor::texts::kLogSaved.str()});
                                });
}

}  // namespace

NativeDialogSpec native_dialog_spec(const FileDialogRequest& request) {
  using Mode = NativeDialogSpec::Mode;
  NativeDialogSpec spec;
  switch (request.kind) {
    case FileDialogKind::EditorFile: break;
    case FileDialogKind::ArchiveFolderChoice:
    case FileDialogKind::RestoreFolderChoice: spec.mode = Mode::OpenFolder; break;
    case FileDialogKind::ArchiveFileChoice:
      spec.filter_name = moor::texts::kDorbiArchive.str();
      spec.extensions = {"tar", "dorbi", "qmoor"};
      break;
    case FileDialogKind::LogExport:
      spec.mode = Mode::SaveFile;
      // For job id 42 the suggested name is Дорби-42.jsonl.
      spec.default_name = "Дорби-" + request.text + ".jsonl";
      break;
    case FileDialogKind::ProjectFileImport:
      spec.filter_name = moor::texts::kDorbiProjectFile.str();
      // Import offers both extensions, while export below offers only the first.
      spec.extensions = {"dorbiproject", "qmproject"};
      break;
    case FileDialogKind::ProjectFileExport:
      spec.mode = Mode::SaveFile;
      spec.filter_name = moor::texts::kDorbiProjectFile.str();
      spec.extensions = {"dorbiproject"};
      spec.default_name = "Дорби-проект.dorbiproject";
      break;
  }
  return spec;
}

Task open_file_dialog(AppState& state, FileDialogRequest request) {
  if (!may_act(state)) return {};
  const bool touches_archives = request.kind == FileDialogKind::ArchiveFolderChoice ||
                                request.kind == FileDialogKind::ArchiveFileChoice ||
                                request.kind == FileDialogKind::RestoreFolderChoice;
  if (touches_archives && state.running_job) return {};
  state.file_dialog_open = true;
  // Built before the request is moved into the command, since its kind and text are read here.
  NativeDialogSpec spec = native_dialog_spec(request);
  return command::OpenNativeDialog{std::move(request), std::move(spec)};
}

Task apply_chosen_path(AppState& state, const FileDialogRequest& request, const std::string& path) {
  // Project file paths skip the UTF-8 check and are passed on as they are; any other path with,
  // say, a lone 0xFF byte gets a notice and is dropped.
  const bool native_path =
      request.kind == FileDialogKind::ProjectFileImport || request.kind == FileDialogKind::ProjectFileExport;
  if (!native_path && !moor::json::is_valid_utf8(path)) {
    set_notice(state, moor::texts::kPathMustUseUtf8Encoding.str(), true);
    return {};
  }
  switch (request.kind) {
    case FileDialogKind::LogExport: return export_job_log(state, request.text, path);
    case FileDialogKind::EditorFile:
    case FileDialogKind::ProjectFileImport:
    case FileDialogKind::ProjectFileExport:
      return apply_editor_file_choice(state, msg::FileDialogClosed{request, path});
    case FileDialogKind::ArchiveFolderChoice:
    case FileDialogKind::ArchiveFileChoice:
    case FileDialogKind::RestoreFolderChoice: return apply_archive_path(state, request, path);
    default: return {};
  }
}

}  // namespace quillmoor
