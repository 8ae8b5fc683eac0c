/*
 * Builds the card that asks the user to confirm a backup. The requested id is looked up in the
 * overview; a project that is found gets its name, connection kind and, with a database, the way
 * the dump is made, and one that is not found gets an empty state. The two buttons are added in
 * both cases.
 */
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/project_labels.h"
#include "quillmoor/app/views.h"

// The backup confirmation: what a backup of the project will do, and the
// button that starts it.
namespace quillmoor {
namespace {

// Ssh and Unknown leave the switch for the shared return, so a transport that was not recognised
// reads like a dump made on the SSH server.
const moor::TextPair& dump_route_text(moor::DatabaseTransport transport) {
  switch (transport) {
    case moor::DatabaseTransport::SshTunnel: return moor::texts::kUsingLocalPgDumpThroughSshTunnel;
    case moor::DatabaseTransport::Direct: return moor::texts::kUsingLocalUtility;
    case moor::DatabaseTransport::Ssh:
    case moor::DatabaseTransport::Unknown: break;
  }
  return moor::texts::kOnSshServer;
}

}  // namespace

Element view_backup_confirmation(const AppState& state) {
  // Dereferenced without a check: a backup request must be pending when this is called.
  const std::string& id = *state.backup_request;
  // Null while no overview is loaded as well as when the id is not in it.
  const moor::Profile* project = state.overview ? find_overview_project(*state.overview, id) : nullptr;
  std::vector<Element> items;
  if (!project) {
    items.push_back(
        view_empty_state(moor::texts::kProjectUnavailable.str(), moor::texts::kReturnToProjectList.str()));
  } else {
    items.push_back(
        text(moor::format_text(moor::texts::kBackUp, {project->name})).with_face(Face::InterBold).with_size(19));
    items.push_back(
        text(connection_kind_label(*project)).with_id("backup-connection-kind").with_size(13).with_tone(Tone::Muted));
    items.push_back(text(moor::texts::kDorbiSavesBackupAsTarWithManifestAnd.str()).with_size(14).wrapped());
    if (project->database) {
      const moor::TextPair& how = dump_route_text(project->database->transport);
      items.push_back(
          text(moor::format_text(moor::texts::kDorbiDumps, {project->database->name, {"dump", how.str()}}))
              .with_size(14)
              .wrapped());
    }
  }
  std::optional<Message> start;
  // Stays empty when a backup may not start now, so the button gets no message to send.
  if (may_start_backup(state, id)) start = msg::StartBackup{id};
  items.push_back(row({action_button(moor::texts::kCancel.str(), msg::CancelBackupRequest{}).with_id("cancel-backup"),
                       action_button(moor::texts::kCreateBackup.str(), std::move(start), ButtonColours::Primary)
                           .with_id("confirm-backup")})
                      .with_spacing(8));
  return card(column(std::move(items)).with_spacing(12)).with_id("backup-confirmation");
}

}  // namespace quillmoor
