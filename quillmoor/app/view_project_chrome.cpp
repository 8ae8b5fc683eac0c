/*
 * Turns a project's profile into its backup button, its link and its address line. The button and
 * the link take the app state as well and lose their message when the user may not act.
 */
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/job_texts.h"
#include "quillmoor/app/subscription.h"
#include "quillmoor/app/views.h"

// The small pieces that name a project and start its backup, shared by the
// project list and the project page.
namespace quillmoor {

// The request is left empty, and the button disabled, while a job runs, when the window may not
// use the source kind, or until the host keys are confirmed.
Element view_create_backup_button(const AppState& state, const moor::Profile& project) {
  std::optional<Message> request;
  if (may_act(state) && !state.running_job && moor::source::source_kind_row(project.source.kind).window_may_use &&
      host_keys_confirmed(project))
    request = msg::RequestBackup{project.id};
  return action_button(moor::texts::kCreateBackup.str(), std::move(request), ButtonColours::Primary)
      .with_id("create-backup-" + project.id);
}

Element project_link(const AppState& state, const moor::Profile& project) {
  std::optional<Message> open;
  if (may_act(state)) open = msg::Navigate{Screen::project(project.id)};
  Element link = button(project.name, std::move(open)).with_look(Look::Link).with_face(Face::InterBold).with_size(15);
  // A link that cannot be pressed takes the normal ink tone, so it reads as plain text.
  if (!link.on_press) link.tone = Tone::Ink;
  return std::move(link).with_id("project-link-" + project.id);
}

// A domain wins over everything else; otherwise the source kind decides which field to show. The
// Host case leaves the switch and ends at the last return.
std::string project_address(const moor::Profile& project) {
  if (!project.domain.empty()) return project.domain;
  switch (moor::source::source_kind_row(project.source.kind).address) {
    case moor::source::ProjectAddress::Root: return project.source.root;
    case moor::source::ProjectAddress::DatabaseHost: return project.database ? project.database->host : std::string();
    case moor::source::ProjectAddress::Host: break;
  }
  return project.source.host;
}

}  // namespace quillmoor
