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

Task submitted(AppState& state, msg::ProjectSubmitted& m) {
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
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
  for (const moor::desktop::OverviewProject& p : done.overview.projects) {
    if (p.profile.id == done.project_id) unconfirmed = !moor::desktop::require_confirmed_fingerprints(p.profile);
  }
  close_project_editor(state);
  state.screen = Screen::project(done.project_id);
  state.project_tab = 0;
  state.overview = std::move(done.overview);
  set_notice(state,
             unconfirmed ? moor::texts::kProjectSavedConfirmSshServerFingerprintInProject.str()
                         : moor::texts::kProjectSaved.str(),
             false);
  return command::ScrollToTop{std::string(kWorkspaceContentId)};
}

// Takes the slot's token when the result belongs to it; false for a stale one.
bool take_matching(RequestSlot& slot, const moor::Uuid& id) {
  if (!slot.matches(id)) return false;
  slot = RequestSlot{};
  return true;
}

Task cancel_slot(AppState& state, RequestSlot& slot) {
  if (!slot.token) return {};
  slot.token->request_cancel();
  slot = RequestSlot{};
  state.operation_label.reset();
  return refresh_catalog_if_pending(state);
}

Task preview_finished(AppState& state, msg::PreviewFinished& m) {
  if (!take_matching(state.editing.preview_request, m.request_id)) return {};
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
  } else if (state.editing.editor) {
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
    if (m.target == SshTarget::Site) end_remote_browsing(state);
    if (state.editing.editor) set_editor_host_key(*state.editing.editor, m.target, std::move(*m.result));
  }
  return refresh_catalog_if_pending(state);
}

Task folder_listed(AppState& state, msg::RemoteFolderListed& m) {
  if (!take_matching(state.editing.browse_request, m.request_id)) {
    if (m.result.has_value() && state.catalog) close_remote_browser_async(state.catalog, m.result->session_id);
    return {};
  }
  state.operation_label.reset();
  if (!m.result.has_value()) {
    set_notice(state, error_text(m.result.error()), true);
  } else {
    if (state.editing.editor) state.editing.editor->browse_session = m.result->session_id;
    state.editing.remote_listing = std::move(*m.result);
  }
  return refresh_catalog_if_pending(state);
}

}  // namespace

Task update_editor(AppState& state, EditorMessage& message) {
  EditorSession& editing = state.editing;
  if (std::get_if<msg::NewProject>(&message)) return open_new_project_editor(state);
  if (auto* m = std::get_if<msg::EditorText>(&message)) {
    apply_editor_text(state, m->field, std::move(m->text));
    return {};
  }
  if (auto* m = std::get_if<msg::EditorToggle>(&message)) {
    if (!may_act(state)) return {};
    if (m->toggle == toggle::kSourceHostKeyTrusted || m->toggle == toggle::kFtpAllowInsecure) {
      end_remote_browsing(state);
    }
    if (editing.editor) set_editor_toggle(*editing.editor, m->toggle, m->value);
    return {};
  }
  if (auto* m = std::get_if<msg::EditorChoice>(&message)) {
    if (!may_act(state)) return {};
    if (m->kind == choice::kKind || m->kind == choice::kSshAuthMethod) end_remote_browsing(state);
    if (editing.editor) set_editor_choice(*editing.editor, m->kind, m->value);
    return {};
  }
  if (std::get_if<msg::CloseEditor>(&message)) {
    if (!may_act(state)) return {};
    close_project_editor(state);
    state.project_tab = 0;
    return {};
  }
  if (std::get_if<msg::TestConnection>(&message)) return submit_project(state, false);
  if (std::get_if<msg::SaveProject>(&message)) return submit_project(state, true);
  if (auto* m = std::get_if<msg::ProjectSubmitted>(&message)) return submitted(state, *m);
  if (std::get_if<msg::PreviewCrawl>(&message)) return may_act(state) ? start_crawl_preview(state) : Task{};
  if (auto* m = std::get_if<msg::PreviewPage>(&message)) {
    if (editing.editor && may_act(state)) editing.editor->crawl_preview_page = m->page;
    return {};
  }
  if (auto* m = std::get_if<msg::PreviewFinished>(&message)) return preview_finished(state, *m);
  if (auto* m = std::get_if<msg::FetchFingerprint>(&message)) {
    return may_act(state) ? fetch_host_fingerprint(state, m->target) : Task{};
  }
  if (auto* m = std::get_if<msg::FingerprintFetched>(&message)) return fingerprint_fetched(state, *m);
  if (auto* m = std::get_if<msg::BrowseRemoteFolder>(&message)) return browse_remote_folder(state, m->folder);
  if (auto* m = std::get_if<msg::RemoteFolderListed>(&message)) return folder_listed(state, *m);
  if (std::get_if<msg::ChooseRemoteFolder>(&message)) {
    if (!may_act(state) || !editing.remote_listing) return {};
    std::string path = std::move(editing.remote_listing->path);
    editing.remote_listing.reset();
    if (editing.editor) set_editor_field_text(*editing.editor, field::kRoot, std::move(path));
    return {};
  }
  if (std::get_if<msg::CloseFolderChooser>(&message)) {
    if (may_act(state)) end_remote_browsing(state);
    return {};
  }
  if (auto* m = std::get_if<msg::ExportProject>(&message)) return open_export_dialog(state, m->project_id);
  if (auto* m = std::get_if<msg::ProjectFilePasswordChanged>(&message)) {
    if (editing.project_file_dialog && may_act(state)) editing.project_file_dialog->password = std::move(m->text);
    return {};
  }
  if (auto* m = std::get_if<msg::ProjectFilePasswordRepeatChanged>(&message)) {
    if (editing.project_file_dialog && may_act(state)) editing.project_file_dialog->repeat = std::move(m->text);
    return {};
  }
  if (std::get_if<msg::SubmitProjectFile>(&message)) return submit_project_file(state);
  if (std::get_if<msg::CancelProjectFile>(&message)) {
    if (may_act(state)) editing.project_file_dialog.reset();
    return {};
  }
  if (auto* m = std::get_if<msg::ProjectFileFinished>(&message)) return project_file_finished(state, m->result);
  if (auto* m = std::get_if<msg::CredentialStoreChecked>(&message)) {
    if (m->problem && state.editing.editor) set_notice(state, error_text(*m->problem), true);
    return {};
  }
  if (std::get_if<msg::CancelPreview>(&message)) return cancel_slot(state, editing.preview_request);
  if (std::get_if<msg::CancelFingerprintFetch>(&message)) return cancel_slot(state, editing.fingerprint_request);
  if (std::get_if<msg::CancelFolderBrowse>(&message)) {
    end_remote_browsing(state);
    return cancel_slot(state, editing.browse_request);
  }
  return {};
}

}  // namespace quillmoor
