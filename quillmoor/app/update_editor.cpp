/*
 * Applies the project editor's messages to AppState. update_editor dispatches each message: user
 * input changes the open editor or starts an operation, whose outcome returns as a later message
 * and is handled by one of the helpers. Preview, fingerprint and folder requests each have a slot
 * in state.editing; a result counts only while its id matches the slot, and cancelling empties the
 * slot, so late results are dropped. The returned Task carries follow-up work such as a catalog
 * refresh.
 */
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/web_texts.h"
#include "moor-desktop/backup_management/backup_secrets.h"
#include "quillmoor/app/editor_actions.h"
#include "quillmoor/app/editor_edits.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"
#include "quillmoor/app/project_file_actions.h"
#include "quillmoor/app/update.h"

// The editor group: every edit goes through the editor operations; the
// actions start their operations (editor_actions.cpp); the results land here.
namespace quillmoor {
namespace {

// Handles the outcome of both a connection test and a save, told apart by m.save. A successful
// test leaves the editor open and locks its connection; a successful save closes the editor and
// shows the project's backups. A failure leaves the editor as it is, with the error as a notice.
Task submitted(AppState& state, msg::ProjectSubmitted& m) {
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
    // The flag has to be set before the call below, which refreshes only if a refresh is pending.
    state.refresh_pending = true;
    return refresh_catalog_if_pending(state);
  }
  ProjectSubmission& done = *m.result;
  if (!m.save) {
    state.overview = std::move(done.overview);
    if (state.editing.editor) state.editing.editor->project.connection_locked = true;
    set_notice(state, moor::texts::kConnectionVerified.str(), false);
    return {};
  }
  bool unconfirmed = false;
  // This search must run before done.overview is moved into the state, as the list would be gone
  // afterwards. If the saved project is not in the list, unconfirmed stays false and the plain
  // notice is shown.
  for (const moor::desktop::OverviewProject& p : done.overview.projects) {
    if (p.profile.id == done.project_id) unconfirmed = !moor::desktop::require_confirmed_fingerprints(p.profile);
  }
  close_project_editor(state);
  state.screen = Screen::project(done.project_id);
  state.project_page.tab = ProjectTab::Backups;
  state.overview = std::move(done.overview);
  set_notice(state,
             unconfirmed ? moor::texts::kProjectSavedConfirmSshServerFingerprintInProject.str()
                         : moor::texts::kProjectSaved.str(),
             false);
  return command::ScrollToTop{std::string(kWorkspaceContentId)};
}

// Whether the choice changes what the browsing session was opened with: the
// connection kind or the site's sign-in method.
bool changes_site_connection(const Choice& choice) {
  // Each kind of choice has its own lambda and there is no catch-all, so a new kind does not
  // compile until it is classified here. An SSH sign-in method counts for SshTarget::Site only;
  // for another target the session stays open.
  return std::visit(Overloaded{
                        [](const ChooseSourceKind&) { return true; },
                        [](const ChooseSshAuthMethod& c) { return c.target == SshTarget::Site; },
                        [](const ChooseDatabaseEngine&) { return false; },
                        [](const ChooseDatabaseTransport&) { return false; },
                        [](const ChooseDatabaseTlsMode&) { return false; },
                    },
                    choice);
}

// Takes the slot's token when the result belongs to it; false for a stale one.
bool take_matching(RequestSlot& slot, const moor::Uuid& id) {
  if (!slot.matches(id)) return false;
  // Emptying the slot also drops the token, so a later cancel finds nothing to stop.
  slot = RequestSlot{};
  return true;
}

Task cancel_slot(AppState& state, RequestSlot& slot) {
  // Without a running request the label is left alone, since it may describe another operation.
  if (!slot.token) return {};
  // The token is needed for this call, so the slot is emptied only afterwards. A result that still
  // arrives then fails take_matching.
  slot.token->request_cancel();
  slot = RequestSlot{};
  state.operation_label.reset();
  return refresh_catalog_if_pending(state);
}

Task preview_finished(AppState& state, msg::PreviewFinished& m) {
  // A stale result returns before the label is cleared, because by now the label may belong to a
  // newer request.
  if (!take_matching(state.editing.preview_request, m.request_id)) return {};
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
  } else if (state.editing.editor) {
    // The editor may have been closed while the request ran; the preview is then discarded without
    // a notice.
    state.editing.editor->crawl_preview = std::move(*m.result);
  }
  return refresh_catalog_if_pending(state);
}

Task fingerprint_fetched(AppState& state, msg::FingerprintFetched& m) {
  if (!take_matching(state.editing.fingerprint_request, m.request_id)) return {};
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
  } else {
    // An open browsing session was started under the site's earlier host key, so it ends before
    // the new key is stored. Fingerprints for other targets do not touch it.
    if (m.target == SshTarget::Site) end_remote_browsing(state);
    if (state.editing.editor) set_editor_host_key(*state.editing.editor, m.target, std::move(*m.result));
  }
  return refresh_catalog_if_pending(state);
}

Task folder_listed(AppState& state, msg::RemoteFolderListed& m) {
  if (!take_matching(state.editing.browse_request, m.request_id)) {
    // Even an unwanted listing brings an open remote session with it. Nothing else will hold its
    // id, so it has to be closed here or it would stay open.
    if (m.result.has_value() && state.catalog) close_remote_browser_async(state.catalog, m.result->session_id);
    return {};
  }
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
  } else {
    // The id is copied to the editor first, because the next line moves the whole result away.
    if (state.editing.editor) state.editing.editor->browse_session = m.result->session_id;
    state.editing.remote_listing = std::move(*m.result);
  }
  return refresh_catalog_if_pending(state);
}

}  // namespace

// The message is taken by mutable reference because handlers move texts, results and secrets out
// of it; the caller must not use its contents afterwards.
Task update_editor(AppState& state, EditorMessage& message) {
  EditorSession& editing = state.editing;
  return std::visit(Overloaded{
                        [&](msg::NewProject&) { return open_new_project_editor(state); },
                        [&](msg::EditorText& m) -> Task {
                          apply_editor_text(state, m.field, std::move(m.text));
                          return {};
                        },
                        [&](msg::EditorToggle& m) -> Task {
                          // When the state does not allow acting, the input is dropped whole:
                          // neither the session nor the editor changes.
                          if (!may_act(state)) return {};
                          // These two toggles alter the terms on which the remote session was
                          // opened, so it cannot be kept; the other toggles leave it running.
                          if (m.toggle == Toggle::SourceHostKeyTrusted || m.toggle == Toggle::FtpAllowInsecure) {
                            end_remote_browsing(state);
                          }
                          if (editing.editor) set_editor_toggle(*editing.editor, m.toggle, m.value);
                          return {};
                        },
                        [&](msg::EditorChoice& m) -> Task {
                          if (!may_act(state)) return {};
                          // The old session ends before the choice is applied, so it does not
                          // remain beside settings it was not opened with.
                          if (changes_site_connection(m.choice)) end_remote_browsing(state);
                          if (editing.editor) set_editor_choice(*editing.editor, m.choice);
                          return {};
                        },
                        [&](msg::CloseEditor&) -> Task {
                          if (!may_act(state)) return {};
                          close_project_editor(state);
                          state.project_page.tab = ProjectTab::Backups;
                          return {};
                        },
                        [&](msg::TestConnection&) { return submit_project(state, false); },
                        [&](msg::SaveProject&) { return submit_project(state, true); },
                        [&](msg::ProjectSubmitted& m) { return submitted(state, m); },
                        [&](msg::PreviewCrawl&) { return may_act(state) ? start_crawl_preview(state) : Task{}; },
                        [&](msg::PreviewPage& m) -> Task {
                          if (editing.editor && may_act(state)) editing.editor->crawl_preview_page = m.page;
                          return {};
                        },
                        [&](msg::PreviewFinished& m) { return preview_finished(state, m); },
                        [&](msg::FetchFingerprint& m) {
                          return may_act(state) ? fetch_host_fingerprint(state, m.target) : Task{};
                        },
                        [&](msg::FingerprintFetched& m) { return fingerprint_fetched(state, m); },
                        [&](msg::BrowseRemoteFolder& m) { return browse_remote_folder(state, m.folder); },
                        [&](msg::RemoteFolderListed& m) { return folder_listed(state, m); },
                        [&](msg::ChooseRemoteFolder&) -> Task {
                          if (!may_act(state) || !editing.remote_listing) return {};
                          // The path is taken out first because the reset on the next line
                          // destroys the listing that owns it. If the editor is gone, the listing
                          // is still cleared and the path is dropped.
                          std::string path = std::move(editing.remote_listing->path);
                          editing.remote_listing.reset();
                          if (editing.editor) set_editor_field_text(*editing.editor, Field::Root, std::move(path));
                          return {};
                        },
                        [&](msg::CloseFolderChooser&) -> Task {
                          if (may_act(state)) end_remote_browsing(state);
                          return {};
                        },
                        [&](msg::ExportProject& m) { return open_export_dialog(state, m.project_id); },
                        [&](msg::ProjectFilePasswordChanged& m) -> Task {
                          // Text that arrives after the dialog was closed is ignored, as there is
                          // no dialog object left to hold it.
                          if (editing.project_file_dialog && may_act(state))
                            editing.project_file_dialog->password = moor::take_secret(m.text);
                          return {};
                        },
                        [&](msg::ProjectFilePasswordRepeatChanged& m) -> Task {
                          if (editing.project_file_dialog && may_act(state))
                            editing.project_file_dialog->repeat = moor::take_secret(m.text);
                          return {};
                        },
                        [&](msg::SubmitProjectFile&) { return submit_project_file(state); },
                        [&](msg::CancelProjectFile&) -> Task {
                          if (may_act(state)) editing.project_file_dialog.reset();
                          return {};
                        },
                        [&](msg::ProjectFileFinished& m) { return project_file_finished(state, m.result); },
                        [&](msg::CredentialStoreChecked& m) -> Task {
                          // Only a problem is reported, and only while an editor is open; a check
                          // without a problem changes nothing.
                          if (m.problem && state.editing.editor) set_notice(state, error_text(*m.problem), true);
                          return {};
                        },
                        [&](msg::CancelPreview&) { return cancel_slot(state, editing.preview_request); },
                        [&](msg::CancelFingerprintFetch&) { return cancel_slot(state, editing.fingerprint_request); },
                        [&](msg::CancelFolderBrowse&) {
                          // Two things may exist at once: a session from an earlier listing, ended
                          // here, and a listing still under way, cancelled on the next line. If
                          // that listing completes anyway, folder_listed closes its session.
                          end_remote_browsing(state);
                          return cancel_slot(state, editing.browse_request);
                        },
                    },
                    message);
}

}  // namespace quillmoor
