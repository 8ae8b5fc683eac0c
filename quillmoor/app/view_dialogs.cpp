/*
 * Draws three cards from the project page's state: the question before a project or archive is
 * deleted, the form that starts a verify or restore, and the report shown afterwards. Each
 * function dereferences its own optional part of that state, so the caller must pick the view
 * whose part is set. Nothing is changed here; buttons and inputs carry messages, and a control
 * that may not act now is given none.
 */
#include <string_view>

#include "moor-core/base/utf8.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/stored_text_table.h"
#include "moor-core/texts/web_texts.h"
#include "quillmoor/app/archive_lookup.h"
#include "quillmoor/app/project_labels.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The dialogs of the archives that take the place of the workspace's body:
// the delete confirmation, the verify or restore dialog and its report.
namespace quillmoor {
namespace {

// What a restore names the folder it creates under the chosen parent.
constexpr std::string_view kRestoreFolderPrefix = "Дорби-восстановление-";

// Turns a condition into the optional message a button takes: the message itself, or nothing when
// the action is not allowed.
std::optional<Message> when(bool enabled, Message m) {
  if (!enabled) return std::nullopt;
  return m;
}

Element title(std::string s, float size) { return text(std::move(s)).with_face(Face::InterBold).with_size(size); }

}  // namespace

Element view_delete_confirmation(const AppState& state) {
  const DeleteTarget& target = *state.project_page.delete_confirmation;
  std::vector<Element> items;
  std::string confirm_label;
  // The target holds a kind and an id, and the kind decides where the id is looked up: among the
  // overview's projects or among the archives shown.
  if (target.kind == DeleteTarget::Kind::Project) {
    const moor::Profile* project = overview_project(state, target.id);
    if (!project)
      items.push_back(
          view_empty_state(moor::texts::kProjectUnavailable.str(), moor::texts::kReturnToProjectList.str()));
    else
      items.push_back(title(moor::format_text(moor::texts::kDeleteAndAllItsArchives, {project->name}), 19).wrapped());
    // Set outside the lookup's branches, because the button is drawn with its label even when the
    // project was not found.
    confirm_label = moor::texts::kDeleteProject.str();
  } else {
    // Null when the shown archives do not include the id, for example after the list changed while
    // the question was open.
    const moor::Snapshot* archive = find_shown_archive(state, target.id);
    if (!archive) {
      items.push_back(
          view_empty_state(moor::texts::kArchiveUnavailable.str(), moor::texts::kReturnToBackupList.str()));
    } else {
      items.push_back(title(moor::format_text(moor::texts::kDeleteArchiveFrom,
                                              {format_timestamp(static_cast<std::int64_t>(archive->created_at))}),
                            19));
      items.push_back(text(archive->path).with_size(13).with_tone(Tone::Muted).wrapped());
    }
    confirm_label = moor::texts::kDeleteArchive.str();
  }
  items.push_back(text(moor::texts::kThisPermanentlyDeletesFilesFromDisk.str()).with_size(14));
  // Only the confirm button depends on this; cancel keeps its message, so the user can leave the
  // question at any time.
  const bool may_delete = may_change_archives(state);
  items.push_back(
      row({action_button(moor::texts::kCancel.str(), msg::CancelDelete{}).with_id("delete-cancel"),
           action_button(std::move(confirm_label), when(may_delete, msg::ConfirmDelete{}), ButtonColours::Danger)
               .with_id("delete-confirm")})
          .with_spacing(8));
  return card(column(std::move(items)).with_spacing(12), Look::CardDanger).with_id("delete-dialog");
}

Element view_archive_dialog(const AppState& state) {
  const ArchiveDialog& dialog = *state.project_page.archive_dialog;
  // One dialog serves both jobs: a destination makes it a restore, and without one it verifies.
  // Title, run button and the extra destination lines all follow from this.
  const bool restore = dialog.destination.has_value();
  // While this is false the input, cancel and run controls all lose their messages, so the dialog
  // cannot be edited or closed from here.
  const bool free = ready_without_job(state);
  const moor::TextPair& action = restore ? moor::texts::kRestoreArchive : moor::texts::kVerifyArchive;
  std::vector<Element> items;
  items.push_back(title(action.str(), 18));
  items.push_back(text(display_path(dialog.archive_path)).with_face(Face::Mono).with_size(12).with_tone(Tone::Muted));
  if (restore) {
    items.push_back(
        text(moor::format_text(moor::texts::kDestination, {{"target", *dialog.destination}})).with_size(13));
    // The prefix is passed into the text so that the user sees what the new folder's name begins
    // with.
    items.push_back(text(moor::format_text(moor::texts::kAppRestoresFilesIntoNewFolderItExtracts,
                                           {{"prefix", std::string(kRestoreFolderPrefix)}}))
                        .with_size(13)
                        .with_tone(Tone::Muted)
                        .wrapped());
  }
  // Stays true for an archive that needs no password, so the length check cannot hold back its run
  // button.
  bool password_ok = true;
  if (dialog.password_required) {
    std::function<Message(std::string)> on_input;
    // Left empty while the dialog is not free, so typing then produces no message.
    if (free) on_input = [](std::string t) -> Message { return msg::ArchivePasswordChanged{std::move(t)}; };
    items.push_back(text(moor::texts::kEncryptedArchivePassword.str()).with_size(13));
    // The input shows the typed text: the widget needs it as a plain string.
    items.push_back(
        text_input(moor::texts::k12CharactersOrMore.str(), std::string(dialog.password.view()), std::move(on_input))
            .with_id("archive-password")
            .with_masked(true)
            .with_size(14)
            .with_padding(10));
    // Counts Unicode scalars, not bytes: six Cyrillic letters take 12 bytes in UTF-8 but count as
    // 6 and do not pass, while twelve of them do. The limit matches the placeholder's text.
    password_ok = moor::scalar_count(dialog.password.view()) >= 12;
  }
  items.push_back(
      row({action_button(moor::texts::kCancel.str(), when(free, msg::CancelArchiveDialog{}))
               .with_id("archive-cancel"),
           action_button(action.str(), when(free && password_ok, msg::RunArchiveJob{}), ButtonColours::Primary)
               .with_id("archive-run")})
          .with_spacing(8));
  return card(column(std::move(items)).with_spacing(10)).with_id("archive-dialog");
}

Element view_archive_report(const AppState& state) {
  const ArchiveReport& report = *state.project_page.archive_report;
  const moor::Manifest& m = report.manifest;
  // The restored path doubles as the flag for which job ran: it is set after a restore and empty
  // after a verify.
  const moor::TextPair& heading = report.restored ? moor::texts::kArchiveRestored : moor::texts::kArchiveVerified;
  std::vector<Element> items;
  items.push_back(row({title(heading.str(), 18).with_id("report-title").fill_width(),
                       action_button(moor::texts::kClose.str(), msg::CloseArchiveReport{}).with_id("report-close")})
                      .with_spacing(10)
                      .centered());
  items.push_back(text(moor::format_text(moor::texts::kFileCountSkipped,
                                         {format_timestamp(static_cast<std::int64_t>(m.created_at)),
                                          std::to_string(m.files.size()), std::to_string(m.excluded.size())}))
                      .with_id("report-counts")
                      .with_size(13));
  // The label shows the path in its display form, while the copy button carries the stored path
  // unchanged.
  if (report.restored)
    items.push_back(
        row({text(display_path(*report.restored)).with_id("report-folder").with_face(Face::Mono).with_size(12),
             action_button(moor::texts::kCopyPath.str(), msg::CopyPath{*report.restored})})
            .with_spacing(8));
  // The web and database parts are optional in the manifest; each adds its lines only when the
  // archive has that part.
  if (m.web)
    items.push_back(
        text(moor::format_text(moor::texts::kHttpResourcesIssues,
                               {std::to_string(m.web->resources), std::to_string(m.web->issues), m.web->entrypoint}))
            .with_size(13));
  if (m.database) {
    items.push_back(text(std::string(m.database->engine.text()) + " · " + m.database->name + " · " +
                         format_bytes(m.database->bytes))
                        .with_size(13));
    // Warnings are stored as text and localized when drawn, so they follow the current language,
    // not the one in use when the archive was made.
    for (const std::string& warning : m.database->warnings)
      items.push_back(
          text(std::string(moor::localize_text(warning))).with_size(12).with_tone(Tone::Warning).wrapped());
  }
  return card(column(std::move(items)).with_spacing(9)).with_id("archive-report");
}

}  // namespace quillmoor
