/*
 * Moves the window between screens and project tabs, and turns the settings and file dialog
 * messages into tasks. Changing screen or tab first drops the forms that belong to the place being
 * left, then records the new place. Work that touches the catalog or the desktop is returned as a
 * task, and its outcome comes back as a later message. Most of the user's actions here are refused
 * while may_act is false, but closing a notice or receiving an answer is not.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-desktop/catalog/ui_language_setting.h"
#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/file_dialog.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/product.h"
#include "quillmoor/app/project_file_actions.h"
#include "quillmoor/app/update.h"
#include "quillmoor/app/update_archive.h"

// Navigation, the notice line and the settings screen.
namespace quillmoor {
namespace {

Task scroll_workspace_to_top() { return command::ScrollToTop{std::string(kWorkspaceContentId)}; }

Task navigate(AppState& state, const msg::Navigate& m) {
  // Choosing the screen already shown does nothing, so it does not close an open editor or log.
  if (!may_act(state) || state.screen == m.screen) return {};
  close_project_editor(state);
  state.editing.project_file_dialog.reset();
  state.backup_request.reset();
  state.job_log.reset();
  // A log read may still be out for the log just closed. With the flag cleared, its answer is
  // dropped when it arrives.
  state.log_read_pending = false;
  close_archive_dialogs(state);
  state.screen = m.screen;
  // The tab outlives the screen in the state. Without this, a project opened after another one
  // would start on the tab last used there.
  state.project_page.tab = ProjectTab::Backups;
  return scroll_workspace_to_top();
}

Task set_language(AppState& state, const msg::SetLanguage& m) {
  if (!may_act(state) || m.language == state.ui_language) return {};
  return run_labelled_operation(state, moor::texts::kRefreshingCatalog,
                                [catalog = state.catalog, language = m.language]() -> OperationResult {
                                  moor::Result<void> saved = moor::desktop::save_ui_language(*catalog, language);
                                  if (!saved) return OperationResult(saved.error());
                                  return OperationResult(outcome::LanguageSaved{language});
                                });
}

}  // namespace

Task update_navigation(AppState& state, NavigationMessage& message) {
  return std::visit(Overloaded{
                        [&](msg::Navigate& m) { return navigate(state, m); },
                        [&](msg::SetLanguage& m) { return set_language(state, m); },
                        [&](msg::SelectProjectTab& m) -> Task {
                          if (!may_act(state) || m.tab == state.project_page.tab) return {};
                          close_project_editor(state);
                          // The new tab is passed in while the state still holds the old one. The
                          // tab is recorded after the forms have been handled.
                          select_project_tab_forms(state, m.tab);
                          state.project_page.tab = m.tab;
                          // The options tab is an editor of the saved project, so it must be
                          // opened here; the store check then warns early if passwords cannot be
                          // saved. On other screens only the tab is recorded.
                          if (m.tab == ProjectTab::Options && state.screen.kind == ScreenKind::Project) {
                            open_saved_project_editor(state);
                            return check_credential_store(state);
                          }
                          return {};
                        },
                        [&](msg::DismissNotice&) -> Task {
                          state.notice.reset();
                          return {};
                        },
                        [&](msg::CopyPath& m) -> Task {
                          set_notice(state, moor::texts::kPathCopied.str(), false);
                          return command::WriteClipboard{display_path(m.path)};
                        },
                        [&](msg::CheckForUpdates&) { return run_update_check(state); },
                        [&](msg::WebsiteOpened& m) -> Task {
                          if (m.error) set_notice(state, *m.error, true);
                          return {};
                        },
                        [&](msg::OpenWebsite&) -> Task {
                          if (state.screen.kind != ScreenKind::Settings || !may_act(state)) return {};
                          return command::OpenInBrowser{std::string(kProductWebsite),
                                                        moor::texts::kCouldNotOpenWebsiteInYourBrowser.str()};
                        },
                        [&](msg::OpenFileDialog& m) { return open_file_dialog(state, std::move(m.request)); },
                        [&](msg::FileDialogClosed& m) {
                          // The flag is cleared for a cancelled dialog too, which arrives without
                          // a path. The refresh is also asked for in both cases, after a chosen
                          // path has been applied.
                          state.file_dialog_open = false;
                          Task task;
                          if (m.path) task = apply_chosen_path(state, m.request, *m.path);
                          return task.then(refresh_catalog_if_pending(state));
                        },
                        [&](msg::UseDefaultArchiveFolder&) {
                          // No folder given stands for the default one, so both choices share one
                          // operation.
                          return start_archive_folder_change(state, std::nullopt);
                        },
                    },
                    message);
}

}  // namespace quillmoor
