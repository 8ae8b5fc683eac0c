/*
 * Builds the part of the window beside the navigation, as a column from top to bottom: header,
 * optional status lines, then exactly one body. Everything is read from AppState and nothing is
 * changed; a button only carries the message to be sent when it is pressed. The header and the
 * body each decide from the same state fields what is open, so a new dialog may need an entry in
 * both. Navigation entries are built here too.
 */
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/stored_text_table.h"
#include "quillmoor/app/view_editor.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The workspace frame: header, the lines that concern the whole program and
// the body (the open dialog or the current screen).
namespace quillmoor {
namespace {

// Null before the overview has loaded and for an id it does not hold, so callers must check the
// result.
const moor::Profile* find_project(const AppState& state, const std::string& id) {
  return state.overview ? find_overview_project(*state.overview, id) : nullptr;
}

// An open project-file dialog names the header whatever screen lies beneath it; only without one
// does the screen decide. An export opened from a project page therefore reads as the export, not
// as the project's name.
std::string header_title(const AppState& state) {
  if (const std::optional<ProjectFileDialog>& dialog = state.editing.project_file_dialog) {
    const bool exporting = std::holds_alternative<ProjectFileDialog::Export>(dialog->mode);
    return (exporting ? moor::texts::kExportProject : moor::texts::kImportProjectTitle).str();
  }
  switch (state.screen.kind) {
    case ScreenKind::Projects:
      return (state.editing.editor ? moor::texts::kNewProject : moor::texts::kProjects).str();
    case ScreenKind::Project: {
      const moor::Profile* project = find_project(state, state.screen.project_id);
      // The page can be open while its project is missing from the overview, for example before
      // loading; a general word then takes the name's place.
      return project ? project->name : moor::texts::kProject.str();
    }
    case ScreenKind::Tasks: return moor::texts::kTasks.str();
    case ScreenKind::Settings: return moor::texts::kSettings.str();
    case ScreenKind::VersionHistory: return moor::texts::kVersionHistory.str();
  }
  // Reached only for a value outside the enumeration, as every listed screen returns above.
  return {};
}

// The screen's header actions.
std::vector<Element> header_actions(const AppState& state) {
  // Two ways to hold an action back are used below: a button without a message stays visible but
  // disabled, which is the case while may_act is false, whereas an action that does not fit the
  // current view is not added at all.
  std::vector<Element> actions;
  // A project-file dialog or a confirmation in the body takes the header's
  // actions away.
  if (state.editing.project_file_dialog || state.project_page.delete_confirmation || state.backup_request)
    return actions;
  switch (state.screen.kind) {
    case ScreenKind::Projects:
      // The editor of a new project has its own buttons.
      if (state.editing.editor) break;
      // The optional is spelled out because both branches of the conditional need a common type,
      // and a message and nullopt have none.
      actions.push_back(action_button(moor::texts::kImportEllipsis.str(),
                                      may_act(state) ? std::optional<Message>(msg::OpenFileDialog{
                                                           FileDialogRequest::of(FileDialogKind::ProjectFileImport)})
                                                     : std::nullopt)
                            .with_id("import-project"));
      actions.push_back(action_button(moor::texts::kAddProject.str(),
                                      may_act(state) ? std::optional<Message>(msg::NewProject{}) : std::nullopt,
                                      ButtonColours::Primary)
                            .with_id("add-project"));
      break;
    case ScreenKind::Project: {
      // A kind whose export is refused whatever its settings (a Kubernetes
      // project uses this computer's kubeconfig) has the button disabled.
      const moor::Profile* project = find_project(state, state.screen.project_id);
      std::optional<Message> on_press;
      // The order matters: the project is tested for null before its source kind is read. If any
      // of the three conditions fails, on_press stays empty and the button is disabled.
      if (may_act(state) && project && moor::source::source_kind_row(project->source.kind).window_may_export)
        on_press = msg::ExportProject{state.screen.project_id};
      actions.push_back(
          action_button(moor::texts::kExportProjectEllipsis.str(), std::move(on_press)).with_id("export-project"));
      break;
    }
    case ScreenKind::VersionHistory: {
      std::optional<Message> back;
      if (may_act(state)) back = msg::Navigate{Screen{ScreenKind::Settings, {}}};
      actions.push_back(action_button(moor::texts::kBackToSettings.str(), std::move(back)));
      break;
    }
    case ScreenKind::Tasks:
    case ScreenKind::Settings: break;
  }
  return actions;
}

Element header(const AppState& state) {
  std::vector<Element> items;
  // The title takes all the free width, which pushes the actions to the right edge.
  items.push_back(text(header_title(state)).with_id("title").with_face(Face::InterBold).with_size(34).fill_width());
  for (Element& a : header_actions(state)) items.push_back(std::move(a));
  return column({row(std::move(items)).with_spacing(10).centered(), horizontal_rule()}).with_spacing(17);
}

Element notice_line(const AppState& state) {
  // Needs state.notice to be present, as it is dereferenced below; view_workspace calls this only
  // then. The error flag picks both the text's tone and the frame's look.
  const bool error = state.notice_is_error;
  // A notice may have been built in the other language (before a language
  // change): it is shown in the window's language where it has a pair.
  return container(row({text(std::string(moor::localize_text(*state.notice)))
                            .with_id("notice-text")
                            .with_size(13)
                            .with_tone(error ? Tone::Danger : Tone::AccentStrong)
                            .wrapped()
                            .fill_width(),
                        action_button(moor::texts::kClose.str(), msg::DismissNotice{})})
                       .with_spacing(12)
                       .centered())
      .with_id(std::string(kNoticeId))
      .with_look(error ? Look::NoticeError : Look::NoticeInfo)
      .with_padding(9, 12)
      .fill_width();
}

// The running operation's label; the host-key read and the folder read
// can be stopped from here.
Element operation_line(const AppState& state) {
  // Needs state.operation_label, which view_workspace checks before the call.
  Element label =
      text(*state.operation_label + "…").with_id("operation-line").with_size(13).with_tone(Tone::AccentStrong);
  const RequestSlot& fingerprint = state.editing.fingerprint_request;
  const RequestSlot& browse = state.editing.browse_request;
  std::optional<Message> cancel;
  // The host-key read comes first if both slots hold a token. The folder read loses its button
  // once its token is cancelled, so a second press is not offered while it winds down.
  if (fingerprint.token) {
    cancel = msg::CancelFingerprintFetch{};
  } else if (browse.token && !browse.token->is_cancelled()) {
    cancel = msg::CancelFolderBrowse{};
  }
  // Other operations have no cancel message and show the bare label.
  if (!cancel) return label;
  return row({std::move(label),
              action_button(moor::texts::kCancel.str(), std::move(cancel)).with_id("operation-cancel")})
      .with_spacing(10)
      .centered();
}

Element screen_body(const AppState& state) {
  switch (state.screen.kind) {
    case ScreenKind::Projects:
      // The editor of a new project replaces the list without being a screen of its own, so it is
      // tested inside the Projects case, as in the title and the actions.
      if (state.editing.editor) return view_project_editor(state);
      return view_project_list(state, state.window_width < kNarrowWidth);
    case ScreenKind::Tasks: return view_task_list(state);
    case ScreenKind::Project: return view_project_page(state, state.screen.project_id);
    case ScreenKind::Settings: return view_settings(state);
    case ScreenKind::VersionHistory: return view_version_history(state.ui_language);
  }
  return column({});
}

}  // namespace

Element view_workspace(const AppState& state) {
  std::vector<Element> items;
  items.push_back(header(state));
  // The lines from here on are independent of each other: several can show at once, and an absent
  // one leaves no gap in the column.
  if (state.notice) items.push_back(notice_line(state));
  if (state.operation_label) items.push_back(operation_line(state));
  if (std::optional<std::string> check = startup_check_label(state))
    items.push_back(text(*check).with_id("startup-line").with_size(13).with_tone(Tone::Muted));
  if (state.quit_dialog_shown) items.push_back(view_quit_dialog(state));
  // Both are needed: the promise to close after the job makes sense only while a job is still
  // running.
  if (state.quit_after_job && state.running_job)
    items.push_back(
        text(moor::texts::kDorbiWillCloseWhenJobFinishesEllipsis.str()).with_size(13).with_tone(Tone::Muted));
  // At most one body: the open dialog, else the open job log, else the
  // current screen.
  Element body = state.editing.project_file_dialog        ? view_project_file_dialog(state)
                 : state.project_page.delete_confirmation ? view_delete_confirmation(state)
                 : state.backup_request                   ? view_backup_confirmation(state)
                 : state.project_page.archive_dialog      ? view_archive_dialog(state)
                 : state.project_page.archive_report      ? view_archive_report(state)
                 : state.job_log                          ? view_job_log(state)
                                                          : screen_body(state).with_id("body");
  // Only a screen gets the id "body" here, so looking for that id also tells whether a dialog, a
  // report or the log has taken its place. The first three choices above are those for which
  // header_actions returns nothing; the archive dialog, its report and the job log leave the
  // header's actions in place.
  items.push_back(std::move(body));
  return column(std::move(items)).with_spacing(19).fill_width();
}

Element view_nav_entry(std::string label, Screen target, const AppState& state) {
  // Two screens have no entry of their own and light up their parent's: the version history counts
  // as Settings, a project page as Projects.
  const bool selected = state.screen == target ||
                        (target.kind == ScreenKind::Settings && state.screen.kind == ScreenKind::VersionHistory) ||
                        (target.kind == ScreenKind::Projects && state.screen.kind == ScreenKind::Project);
  std::optional<Message> on_press;
  // While may_act is false the entry cannot be pressed, but it keeps its look, so the current
  // place stays visible.
  if (may_act(state)) on_press = msg::Navigate{target};
  Element entry = button(std::move(label), std::move(on_press))
                      .with_look(selected ? Look::TabSelected : Look::Tab)
                      .with_face(Face::InterBold)
                      .with_size(13)
                      .with_spacing(6);
  // An available update marks the settings entry with a small dot of its
  // own after the label.
  if (target.kind == ScreenKind::Settings && state.update_status.kind == UpdateStatus::Kind::Available)
    entry.children.push_back(text("●").with_id("update-dot").with_size(9).with_tone(Tone::Accent));
  return entry;
}

}  // namespace quillmoor
