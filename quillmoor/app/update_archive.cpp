/*
 * Checks the archive, schedule and retention actions against the state and starts those that may
 * run as background work. Labelled operations capture copies of what they need, so later changes
 * of the state don't reach them; their results return through apply_archive_outcome. Archive pages
 * load without a label and are matched to their request by id. A restore passes through folder
 * choice, header read and run_archive_job, with ArchiveDialog holding its inputs before the last
 * step; a verification skips the folder choice.
 */
#include "quillmoor/app/update_archive.h"

#include "moor-core/base/secret_buffer.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/web/white_space.h"
#include "quillmoor/app/archive_lookup.h"
#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/editor_fields.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/file_dialog.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/operations_archive.h"

namespace quillmoor {
namespace {

Task scroll_to_top() { return command::ScrollToTop{std::string(kWorkspaceContentId)}; }

bool on_project_page(const AppState& state) { return state.screen.kind == ScreenKind::Project; }

void close_archive_dialog(AppState& state) { state.project_page.archive_dialog.reset(); }

// The destination tells the two uses apart: none means a verification, a path means a restore into
// that folder. It goes through the worker and comes back in ArchiveHeaderRead, so nothing about
// the choice is stored in the state meanwhile.
Task read_archive_header(AppState& state, std::string archive_path, std::optional<std::string> destination) {
  return run_labelled_operation(state, moor::texts::kReadingArchiveHeader,
                                [path = std::move(archive_path), destination = std::move(destination)] {
                                  return archive_header_worker(path, destination);
                                });
}

// Despite its name this sets no dialog; that happens once the header has been read and it is known
// whether a password is required. For a restore the archive's path travels inside the dialog
// request and returns as request.text in apply_archive_path.
Task open_archive_dialog(AppState& state, const msg::OpenArchiveDialog& m) {
  if (state.running_job) return {};
  // A restore first asks for the folder that will hold the restored files.
  if (m.restore)
    return open_file_dialog(state, FileDialogRequest::of(FileDialogKind::RestoreFolderChoice, m.archive_path));
  return read_archive_header(state, m.archive_path, std::nullopt);
}

// Takes all its inputs from the stored dialog, so archive_dialog must be filled before the call,
// even for a verification that starts at once.
Task run_archive_job(AppState& state) {
  if (state.running_job || !may_act(state) || !state.project_page.archive_dialog) return {};
  const ArchiveDialog& dialog = *state.project_page.archive_dialog;
  std::shared_ptr<const moor::SecretBuffer> password;
  // Cloned, not moved, so the dialog still holds the typed password while the job runs. Copies of
  // the lambda share the one buffer; the pointer stays null when the archive needs no password.
  if (dialog.password_required) password = std::make_shared<const moor::SecretBuffer>(dialog.password.clone());
  return run_labelled_operation(state, moor::texts::kVerifyingArchive,
                                [catalog = state.catalog, path = dialog.archive_path, password,
                                 destination = dialog.destination] {
                                  return archive_job_worker(catalog, path, password, destination);
                                });
}

Task submit_retention_policy(AppState& state) {
  if (!may_act(state) || state.running_job || !on_project_page(state) || !state.project_page.policy_form) return {};
  std::optional<std::uint32_t> keep_latest;
  // Trimming serves only to recognise a blank field, which saves the policy without a count. The
  // parser below gets the text as typed.
  if (!moor::web::trim_space(state.project_page.policy_form->keep_latest).empty()) {
    const std::optional<std::uint64_t> parsed =
        parse_unsigned_text(state.project_page.policy_form->keep_latest, 9999);
    // The narrowing loses nothing, since the parser was given 9999 as its limit.
    if (parsed) keep_latest = static_cast<std::uint32_t>(*parsed);
    // Two kinds of bad input meet here: "10000" exceeds the parser's limit and leaves keep_latest
    // empty, while "0" parses and is refused by its value. The form is left alone, so the typed
    // text can be corrected.
    if (!keep_latest || *keep_latest == 0) {
      set_notice(state, moor::texts::kEnterBackupCountFrom1To9999Or.str(), true);
      return {};
    }
  }
  return run_labelled_operation(state, moor::texts::kBackupManagement,
                                [catalog = state.catalog, id = state.screen.project_id, keep_latest,
                                 incremental = state.project_page.policy_form->incremental] {
                                  return save_policy_worker(catalog, id, keep_latest, incremental);
                                });
}

// Unlike the retention policy, this does not test running_job: a schedule can be saved while a
// backup runs.
Task submit_schedule(AppState& state) {
  if (!may_act(state) || !on_project_page(state) || !state.project_page.schedule_form) return {};
  // Two levels of absence: an error means text that could not be read, while a success holding
  // nothing means no schedule, which is passed on and removes the saved one.
  moor::Result<std::optional<moor::desktop::ScheduleSetting>> parsed =
      parse_schedule_form(*state.project_page.schedule_form);
  if (!parsed.has_value()) {
    set_notice(state, error_text(parsed.error()), true);
    return {};
  }
  return run_labelled_operation(state, moor::texts::kSavingSchedule,
                                [catalog = state.catalog, id = state.screen.project_id, schedule = *parsed] {
                                  return save_schedule_worker(catalog, id, schedule);
                                });
}

// First of two steps: the target is checked and remembered, and nothing is deleted until
// confirm_delete. An archive must be among those shown and belong to the open project; a project
// must be the open one and still be in the overview.
Task request_delete(AppState& state, const DeleteTarget& target) {
  if (!may_change_archives(state) || !on_project_page(state)) return {};
  if (target.kind == DeleteTarget::Kind::Archive) {
    const moor::Snapshot* archive = find_shown_archive(state, target.id);
    if (!archive || archive->profile_id != state.screen.project_id) return {};
  } else if (target.id != state.screen.project_id || !overview_project(state, target.id)) {
    return {};
  }
  state.project_page.delete_confirmation = target;
  return scroll_to_top();
}

Task confirm_delete(AppState& state) {
  if (!may_change_archives(state) || !state.project_page.delete_confirmation) return {};
  // Copied before the reset, which destroys the stored target. With the confirmation gone, a
  // second ConfirmDelete finds nothing and starts no second deletion.
  DeleteTarget target = *state.project_page.delete_confirmation;
  state.project_page.delete_confirmation.reset();
  return run_labelled_operation(state, moor::texts::kDeleting,
                                [catalog = state.catalog,
                                 store = state.backup_steps ? state.backup_steps->credential_store : nullptr,
                                 target] { return delete_worker(catalog, store, target); });
}

// Accepts just the answer to the latest request. A newer load replaces the pending id and a screen
// change clears it, so a late page of another project cannot land on the one now shown.
Task page_loaded(AppState& state, msg::ArchivePageLoaded& m) {
  if (!state.project_page.page_load_pending || *state.project_page.page_load_pending != m.request_id) return {};
  state.project_page.page_load_pending.reset();
  // On failure archive_page keeps what it had: nothing after LoadArchivePage, which empties it
  // first, but the old page after a pin, which reloads without emptying it.
  if (m.result.has_value())
    state.project_page.archive_page = std::move(*m.result);
  else
    set_notice(state, error_text(m.result.error()), true);
  return {};
}

// Shared guard of the form fields: an edit is dropped without notice when no form is open or the
// state may not act. The callback runs before this returns, so the callers' lambdas may capture
// the message by reference.
template <class Form, class F>
Task edit_form(AppState& state, std::optional<Form>& form, F&& edit) {
  if (may_act(state) && form) edit(*form);
  return {};
}

}  // namespace

Task update_archive(AppState& state, ArchiveMessage& message) {
  return std::visit(
      Overloaded{
          [&](msg::ScheduleEnabledToggled& m) {
            return edit_form(state, state.project_page.schedule_form,
                             [&](ScheduleForm& f) { f.enabled = m.enabled; });
          },
          [&](msg::ScheduleIntervalChanged& m) {
            return edit_form(state, state.project_page.schedule_form,
                             [&](ScheduleForm& f) { f.every_days = m.text; });
          },
          [&](msg::ScheduleTimeChanged& m) {
            return edit_form(state, state.project_page.schedule_form, [&](ScheduleForm& f) { f.run_at = m.text; });
          },
          [&](msg::SaveSchedule&) { return submit_schedule(state); },
          [&](msg::KeepLatestChanged& m) {
            return edit_form(state, state.project_page.policy_form,
                             [&](RetentionForm& f) { f.keep_latest = m.text; });
          },
          [&](msg::IncrementalToggled& m) {
            return edit_form(state, state.project_page.policy_form,
                             [&](RetentionForm& f) { f.incremental = m.incremental; });
          },
          [&](msg::SavePolicy&) { return submit_retention_policy(state); },
          [&](msg::SetPinned& m) -> Task {
            if (state.running_job) return {};
            return run_labelled_operation(state, moor::texts::kBackupManagement,
                                          [catalog = state.catalog, id = m.archive_id, pinned = m.pinned] {
                                            return pin_archive_worker(catalog, id, pinned);
                                          });
          },
          [&](msg::LoadArchivePage& m) -> Task {
            // While a page is on its way further requests are ignored, so repeated clicks do not
            // skip pages.
            if (!may_act(state) || state.project_page.page_load_pending) return {};
            state.project_page.archive_page.reset();
            // Set before load_archive_page, which copies the cursor into its background task. A
            // message without a cursor leads back to the first page.
            state.project_page.archive_cursor = m.cursor;
            Task task = load_archive_page(state);
            return task.then(scroll_to_top());
          },
          [&](msg::ArchivePageLoaded& m) { return page_loaded(state, m); },
          [&](msg::RequestDelete& m) { return request_delete(state, m.target); },
          [&](msg::CancelDelete&) -> Task {
            if (may_act(state)) state.project_page.delete_confirmation.reset();
            return {};
          },
          [&](msg::ConfirmDelete&) { return confirm_delete(state); },
          [&](msg::OpenArchiveDialog& m) { return open_archive_dialog(state, m); },
          [&](msg::ArchivePasswordChanged& m) -> Task {
            // Taken out of the message before the test, so this also happens when the edit is then
            // dropped.
            moor::SecretBuffer typed = moor::take_secret(m.text);
            if (may_act(state) && state.project_page.archive_dialog)
              state.project_page.archive_dialog->password = std::move(typed);
            return {};
          },
          [&](msg::RunArchiveJob&) { return run_archive_job(state); },
          [&](msg::CancelArchiveDialog&) -> Task {
            if (may_act(state)) close_archive_dialog(state);
            return {};
          },
          [&](msg::CloseArchiveReport&) -> Task {
            if (may_act(state)) state.project_page.archive_report.reset();
            return {};
          },
      },
      message);
}

Task apply_archive_path(AppState& state, const FileDialogRequest& request, const std::string& path) {
  switch (request.kind) {
    case FileDialogKind::ArchiveFolderChoice: return start_archive_folder_change(state, path);
    case FileDialogKind::ArchiveFileChoice:
      // A restore asks for the folder next; a verification reads the header.
      if (request.restore)
        return open_file_dialog(state, FileDialogRequest::of(FileDialogKind::RestoreFolderChoice, path));
      return read_archive_header(state, path, std::nullopt);
    // Here path is the folder to restore into, and request.text is the archive chosen in the step
    // before.
    case FileDialogKind::RestoreFolderChoice: return read_archive_header(state, request.text, path);
    default: return {};
  }
}

Task start_archive_folder_change(AppState& state, const std::optional<std::string>& folder) {
  if (!folder && state.running_job) return {};
  return run_labelled_operation(state, moor::texts::kChangingArchiveFolder,
                                [catalog = state.catalog, folder] { return archive_folder_worker(catalog, folder); });
}

Task load_archive_page(AppState& state) {
  if (!state.catalog || !on_project_page(state)) return {};
  const moor::Uuid id = moor::Uuid::random();
  state.project_page.page_load_pending = id;
  // Both callbacks carry the id, so a failure also clears the pending mark in page_loaded. Without
  // it there, LoadArchivePage would be refused until the screen changed.
  return background_task(
      [catalog = state.catalog, project = state.screen.project_id, cursor = state.project_page.archive_cursor,
       id]() -> Message {
        return msg::ArchivePageLoaded{archive_page_worker(catalog, project, cursor), id};
      },
      [id](moor::Error error) -> Message {
        return msg::ArchivePageLoaded{std::move(error), id};
      });
}

void reset_archive_page(AppState& state) {
  state.project_page.archive_page.reset();
  state.project_page.archive_cursor.reset();
  // Clearing the id makes the answer of a load still under way stale, so page_loaded drops it.
  state.project_page.page_load_pending.reset();
}

void select_project_tab_forms(AppState& state, ProjectTab tab) {
  if (!on_project_page(state) || !state.overview) return;
  const std::string& id = state.screen.project_id;
  if (tab == ProjectTab::Schedule) {
    std::optional<moor::desktop::BackupSchedule> schedule;
    if (auto found = state.overview->schedules.find(id); found != state.overview->schedules.end())
      schedule = found->second;
    state.project_page.schedule_form = schedule_form_from_schedule(schedule);
  } else if (tab == ProjectTab::BackupManagement) {
    // A project without a saved policy gets the form's defaults. A policy without a count leaves
    // the field empty, which submit_retention_policy reads back as no count, so saving an
    // untouched form does not invent a limit.
    RetentionForm form;
    if (auto found = state.overview->policies.find(id); found != state.overview->policies.end()) {
      if (found->second.keep_latest) form.keep_latest = std::to_string(*found->second.keep_latest);
      form.incremental = found->second.incremental;
    }
    state.project_page.policy_form = form;
  }
}

void close_archive_dialogs(AppState& state) {
  close_archive_dialog(state);
  state.project_page.delete_confirmation.reset();
  state.project_page.archive_report.reset();
}

// archive_cursor is untouched, so the reload brings back the same page with the new pin mark.
Task apply_archive_outcome(AppState& state, outcome::ArchivePinned& /*pinned*/) { return load_archive_page(state); }

Task apply_archive_outcome(AppState& state, outcome::Deleted& deleted) {
  // Set for both kinds of target, before the branch that returns early for an archive.
  state.refresh_pending = true;
  if (deleted.target.kind != DeleteTarget::Kind::Project) {
    set_notice(state, moor::texts::kArchiveDeleted.str(), false);
    return {};
  }
  // The deleted project's editor must not stay open: saving it would bring
  // the project back without its secrets.
  close_project_editor(state);
  // The comparison in update_follow_up sees this change and resets the archive page; its load then
  // does nothing, as this is no project page.
  state.screen = Screen{ScreenKind::Projects, {}};
  state.project_page.tab = ProjectTab::Backups;
  set_notice(state, moor::texts::kProjectAndItsArchivesDeleted.str(), false);
  return scroll_to_top();
}

Task apply_archive_outcome(AppState& state, outcome::ArchiveHeaderRead& read) {
  state.project_page.archive_report.reset();
  close_archive_dialog(state);
  // Stored even when the job starts at once, because run_archive_job reads path and destination
  // from it. The password starts empty. A restore has a destination and so waits for
  // RunArchiveJob, even without a password.
  state.project_page.archive_dialog = ArchiveDialog{read.archive_path, {}, read.destination, read.password_required};
  // A verification that needs no password starts without showing the dialog.
  if (!read.password_required && !read.destination) return run_archive_job(state);
  return {};
}

Task apply_archive_outcome(AppState& state, outcome::ArchiveJobFinished& finished) {
  // The operation brings a whole new overview, so no refresh is requested here, unlike after a
  // deletion.
  state.overview = std::move(finished.overview);
  close_archive_dialog(state);
  state.project_page.archive_report = std::move(finished.report);
  return scroll_to_top();
}

}  // namespace quillmoor
