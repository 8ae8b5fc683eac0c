/*
 * Builds the page of one project: the tab row, a note if host keys are unconfirmed, and the
 * content that the page state has ready. The content follows from which forms and archive page are
 * set, and not from the selected tab alone. Buttons that may not act now are kept in place without
 * a message, so the layout does not move when a job starts or ends.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-desktop/backup_management/backup_secrets.h"
#include "quillmoor/app/archive_lookup.h"
#include "quillmoor/app/project_labels.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The project page: its tab row and the Backups tab; the other tabs are in
// view_project_tabs.cpp.
namespace quillmoor {

// The parameter lists must match the definitions, or the program fails to link.
Element view_schedule_tab(const AppState& state, const std::string& project_id);
Element view_policy_tab(const AppState& state);
Element view_options_tab(const AppState& state, const moor::Profile& project);

namespace {

// The message is built before enabled is looked at, so its arguments must be valid even for a
// disabled button.
std::optional<Message> when(bool enabled, Message m) {
  if (!enabled) return std::nullopt;
  return m;
}

Element tab_row(const AppState& state, const moor::Profile& project) {
  const bool ready = may_act(state);
  std::vector<Element> items;
  items.push_back(
      action_button(moor::texts::kBackToProjects.str(), when(ready, msg::Navigate{Screen{ScreenKind::Projects, {}}}))
          .with_id("back-to-projects"));
  // The index is cast to ProjectTab, so the labels must stand in the order of the enum's values,
  // and the loop bound must equal their number. A tab added in one place only would show the wrong
  // label or read past the array.
  const moor::TextPair* labels[] = {&moor::texts::kBackups, &moor::texts::kOptions, &moor::texts::kSchedule,
                                    &moor::texts::kBackupManagement};
  for (int n = 0; n < 4; ++n) {
    const auto tab = static_cast<ProjectTab>(n);
    items.push_back(action_button(labels[n]->str(), when(ready, msg::SelectProjectTab{tab}),
                                  tab == state.project_page.tab ? ButtonColours::Primary : ButtonColours::Secondary)
                        .with_id("tab-" + std::to_string(n)));
  }
  items.push_back(fill_space());
  items.push_back(view_create_backup_button(state, project));
  return row(std::move(items)).with_spacing(8).centered();
}

// The actions have different needs. Copying the path works at any time, showing the file needs
// may_act, and pinning, verifying and restoring also need that no job runs.
Element archive_card(const AppState& state, const moor::Snapshot& archive) {
  const bool ready = may_act(state);
  const bool free = ready_without_job(state);
  // Deleting asks for the most: no running job, a loaded catalog, and a catalog whose recovery has
  // finished.
  const bool deletable = free && state.catalog && state.catalog->recovery_finished();
  std::vector<Element> top;
  top.push_back(text(format_timestamp(static_cast<std::int64_t>(archive.created_at)))
                    .with_face(Face::InterBold)
                    .with_size(15)
                    .fill_width());
  if (archive.pinned) top.push_back(text(moor::texts::kPinned.str()).with_size(12).with_tone(Tone::Muted));
  top.push_back(action_button(moor::texts::kShowInFileExplorer.str(), when(ready, msg::ShowInExplorer{archive.id}))
                    .with_id("show-" + archive.id));
  std::string summary = archive_summary_text(archive);
  // An archive with a base_id builds on another archive and is marked as incremental.
  if (archive.base_id) summary += " · " + moor::texts::kIncremental.str();
  // Label and message both come from the current state: a pinned archive offers Unpin and sends
  // false, an unpinned one offers Pin and sends true.
  const moor::TextPair& pin = archive.pinned ? moor::texts::kUnpin : moor::texts::kPin;
  return card(column({row(std::move(top)).with_spacing(10).centered(),
                      text(std::move(summary)).with_size(13).with_tone(Tone::Muted).wrapped(),
                      row({action_button(pin.str(), when(free, msg::SetPinned{archive.id, !archive.pinned}))
                               .with_id("pin-" + archive.id),
                           action_button(moor::texts::kVerify.str(),
                                         when(free, msg::OpenArchiveDialog{archive.path, false}))
                               .with_id("verify-" + archive.id),
                           action_button(moor::texts::kRestore.str(),
                                         when(free, msg::OpenArchiveDialog{archive.path, true}))
                               .with_id("restore-" + archive.id),
                           action_button(moor::texts::kCopyPath.str(), msg::CopyPath{archive.path})
                               .with_id("copy-" + archive.id),
                           action_button(moor::texts::kDeleteArchiveEllipsis.str(),
                                         when(deletable, msg::RequestDelete{DeleteTarget{DeleteTarget::Kind::Archive,
                                                                                         archive.id}}),
                                         ButtonColours::Danger)
                               .with_id("delete-" + archive.id)})
                          .with_spacing(8)})
                  .with_spacing(10))
      .with_id("archive-" + archive.id);
}

// Needs archive_page to be set, which view_project_page checks before the call.
Element backups_tab(const AppState& state) {
  const ArchivePage& page = *state.project_page.archive_page;
  std::vector<Element> items;
  // An empty page does not end the function, so the paging buttons can still lead away from it.
  if (page.page_archives.empty())
    items.push_back(
        view_empty_state(moor::texts::kNoBackupsYet.str(), moor::texts::kThisIsWhereProjectsBackupsWillAppear.str()));
  for (const moor::Snapshot& archive : page.page_archives) items.push_back(archive_card(state, archive));
  std::vector<Element> paging;
  const bool ready = may_act(state);
  // A set cursor means that an older page is shown. The message without a cursor goes back to the
  // newest backups.
  if (state.project_page.archive_cursor)
    paging.push_back(action_button(moor::texts::kLatestBackups.str(), when(ready, msg::LoadArchivePage{}))
                         .with_id("latest-backups"));
  // next_cursor is set when there are older archives, and it is passed on unchanged to load them.
  if (page.next_cursor)
    paging.push_back(
        action_button(moor::texts::kEarlierBackups.str(), when(ready, msg::LoadArchivePage{page.next_cursor}))
            .with_id("earlier-backups"));
  if (!paging.empty()) items.push_back(row(std::move(paging)).with_id("paging").with_spacing(8));
  return column(std::move(items)).with_id("backups").with_spacing(12).fill_width();
}

}  // namespace

Element view_project_page(const AppState& state, const std::string& project_id) {
  // The project may no longer be in the overview; the page then shows a notice without the tab
  // row, since the buttons there need the profile.
  const moor::Profile* project = overview_project(state, project_id);
  if (!project)
    return view_empty_state(moor::texts::kProjectUnavailable.str(), moor::texts::kReturnToProjectList.str());
  std::vector<Element> items;
  items.push_back(tab_row(state, *project));
  // Unconfirmed keys add a note but do not hide the page, so existing backups can still be
  // reached. The check's own error text explains why the backup button is disabled.
  if (moor::Result<void> keys = moor::desktop::require_confirmed_fingerprints(*project); !keys)
    items.push_back(
        text(keys.error().text()).with_id("host-key-note").with_size(13).with_tone(Tone::Muted).wrapped());
  // The order matters: a policy form hides a schedule form, and either hides the Options and
  // Backups content whatever tab is marked. Code that switches tabs must therefore clear the forms
  // of the tab it leaves. If nothing matches, for example while the archive page is not loaded
  // yet, just the tab row and any note are shown.
  if (state.project_page.policy_form)
    items.push_back(view_policy_tab(state));
  else if (state.project_page.schedule_form)
    items.push_back(view_schedule_tab(state, project->id));
  else if (state.project_page.tab == ProjectTab::Options)
    items.push_back(view_options_tab(state, *project));
  else if (state.project_page.archive_page)
    items.push_back(backups_tab(state));
  return column(std::move(items)).with_id("project-page").with_spacing(12).fill_width();
}

}  // namespace quillmoor
