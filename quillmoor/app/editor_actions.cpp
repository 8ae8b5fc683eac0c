/*
 * Carries out the project editor's actions on the state: opening, closing and editing the form,
 * and starting the background work behind it. An action that needs form data converts it first on
 * the calling thread, and a conversion error becomes a notice instead of a task. Otherwise
 * operation sets the label and the worker gets copies or shared pointers, not the AppState, and
 * answers with a message. Preview, fingerprint and browse requests also draw a new id and cancel
 * token from renew.
 */
#include "quillmoor/app/editor_actions.h"

#include <system_error>
#include <thread>

#include "moor-core/base/thread_name.h"
#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/web_texts.h"
#include "moor-desktop/browsing/remote_browsing.h"
#include "quillmoor/app/editor_edits.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {
namespace {

// The program's credential store, shared with the backup jobs.
StorePtr credential_store(const AppState& state) { return state.backup_steps->credential_store; }

// A new id and token in the slot (the old token is let go uncancelled).
std::pair<moor::CancelTokenPtr, moor::Uuid> renew(RequestSlot& slot) {
  // The caller puts this id in the worker and in the failure message, so either ending of the
  // request can be matched with the slot that started it.
  slot.request_id = moor::Uuid::random();
  slot.token = moor::CancelToken::create();
  return {slot.token, *slot.request_id};
}

// Sets the label and starts the worker; `failed` builds the result message
// of a thread that ends without one.
template <class Worker, class Failed>
Task operation(AppState& state, const moor::TextPair& label, Worker worker, Failed failed) {
  state.operation_label = label.str();
  return background_task(std::move(worker), std::move(failed));
}

}  // namespace

Task open_new_project_editor(AppState& state) {
  if (!may_act(state)) return {};
  // Must come before the new editor is set: the open browsing session's id is held by the old
  // editor and would be lost with it.
  close_project_editor(state);
  state.editing.editor = new_project_editor();
  state.screen = Screen{ScreenKind::Projects, {}};
  state.notice.reset();
  return Task(command::FocusInput{"project-name"}).then(check_credential_store(state));
}

// The closure holds the store, not the state, because it runs on another thread. A worker that
// throws yields a default CredentialStoreChecked, so its error text is not passed on.
Task check_credential_store(const AppState& state) {
  return background_task([store =
                              credential_store(state)]() -> Message { return credential_store_check_worker(store); },
                         [](const moor::Error&) -> Message { return msg::CredentialStoreChecked{}; });
}

void open_saved_project_editor(AppState& state) {
  if (!state.overview) return;
  if (const moor::Profile* p = find_overview_project(*state.overview, state.screen.project_id)) {
    state.editing.editor = editor_from_project(*p);
  }
}

void close_remote_browser_async(std::shared_ptr<moor::desktop::DesktopCatalog> catalog, moor::Uuid session_id) {
  if (!catalog) return;
  try {
    // The thread owns a reference to the catalog, so the catalog outlives the close even if the
    // state drops its own pointer meanwhile.
    std::thread([catalog = std::move(catalog), session_id] {
      moor::set_thread_name("quillmoor-folder-close");
      // An exception that leaves a thread's function ends the whole program through
      // std::terminate, so nothing may pass this block.
      try {
        (void)moor::desktop::close_remote_browser(*catalog, session_id);
      } catch (...) {
        // Nothing waits for this thread: a failed close leaves the session
        // to end with the catalog.
      }
    }).detach();
  } catch (const std::system_error&) {
    // The thread could not start: the session is not closed.
  }
}

void end_remote_browsing(AppState& state) {
  if (state.editing.editor && state.editing.editor->browse_session) {
    if (state.catalog) close_remote_browser_async(state.catalog, *state.editing.editor->browse_session);
    state.editing.editor->browse_session.reset();
  }
  // Dropped even when no session was open. browse_remote_folder reads a missing listing as a first
  // visit and then starts again from the typed root.
  state.editing.remote_listing.reset();
}

void apply_editor_text(AppState& state, Field field_id, std::string&& text) {
  if (!may_act(state)) return;
  // A changed server, sign-in or certificate is no longer the one the
  // browsing session was opened with.
  if (field_id == Field::Host || field_id == Field::Port || field_id == Field::Username ||
      field_id == Field::Password || field_id == Field::PrivateKeyPath || field_id == Field::FtpCaCertificate) {
    end_remote_browsing(state);
  }
  if (state.editing.editor) set_editor_field_text(*state.editing.editor, field_id, std::move(text));
}

void close_project_editor(AppState& state) {
  end_remote_browsing(state);
  // The label is cleared only when a preview was pending, so closing the editor without one leaves
  // another operation's label in place.
  if (RequestSlot& preview = state.editing.preview_request; preview.token) {
    preview.token->request_cancel();
    preview = RequestSlot{};
    state.operation_label.reset();
  }
  state.editing.editor.reset();
  state.project_page.schedule_form.reset();
  state.project_page.policy_form.reset();
}

Task submit_project(AppState& state, bool save) {
  if (!state.editing.editor || !state.overview) return {};
  auto draft = build_project_settings(*state.editing.editor, user_home_folder());
  if (!draft) {
    set_notice(state, error_text(draft.error()), true);
    return {};
  }
  if (!may_act(state)) return {};
  // Held by a shared pointer so that copies of the closure share one draft with its secrets. The
  // worker moves the draft out, so it can run only once.
  auto shared = std::make_shared<ProjectDraft>(std::move(*draft));
  return operation(
      state, save ? moor::texts::kSavingProject : moor::texts::kTestingConnection,
      [catalog = state.catalog, store = credential_store(state), shared, save,
       session = state.editing.editor->browse_session, s3_client = state.s3_client]() -> Message {
        return submit_project_worker(catalog, store, std::move(*shared), save, session, s3_client);
      },
      [save](moor::Error error) -> Message {
        return msg::ProjectSubmitted{save, std::move(error)};
      });
}

Task start_crawl_preview(AppState& state) {
  if (!state.editing.editor || !moor::source::source_kind_row(state.editing.editor->project.source.kind).crawls)
    return {};
  ProjectEditor& editor = *state.editing.editor;
  auto source = build_source_settings(editor, user_home_folder());
  if (!source) {
    set_notice(state, error_text(source.error()), true);
    return {};
  }
  // Holds only what is typed in the form now; an empty optional is a success and means that no
  // secret was entered.
  auto secrets = http_credentials_from_form(editor);
  if (!secrets) {
    set_notice(state, error_text(secrets.error()), true);
    return {};
  }
  // Cleared only after both conversions succeeded, so a bad field leaves the former preview and
  // its page on view.
  editor.crawl_preview.reset();
  editor.crawl_preview_page = 0;
  state.notice.reset();
  auto [token, id] = renew(state.editing.preview_request);
  auto shared = std::make_shared<std::optional<moor::SecretBuffer>>(std::move(*secrets));
  return operation(
      state, moor::texts::kCheckingPagesAndAssetsEllipsis,
      [catalog = state.catalog, store = credential_store(state), project_id = editor.project.id,
       source = std::move(*source), shared, token = token, id = id]() -> Message {
        return crawl_preview_worker(catalog, store, project_id, source, std::move(*shared), token, id);
      },
      [id = id](moor::Error error) -> Message {
        return msg::PreviewFinished{id, std::move(error)};
      });
}

Task fetch_host_fingerprint(AppState& state, SshTarget target) {
  if (!state.editing.editor) return {};
  // The worker gets copies of the parsed host and port, so typing on while it runs does not change
  // which server is asked.
  auto endpoint = parse_ssh_endpoint(*state.editing.editor, target);
  if (!endpoint) {
    set_notice(state, error_text(endpoint.error()), true);
    return {};
  }
  auto [token, id] = renew(state.editing.fingerprint_request);
  state.notice.reset();
  return operation(
      state, moor::texts::kReadingSshFingerprint,
      [target, host = endpoint->first, port = endpoint->second, token = token, id = id]() -> Message {
        return fingerprint_worker(target, host, port, token, id);
      },
      [target, id = id](moor::Error error) -> Message {
        return msg::FingerprintFetched{id, target, std::move(error)};
      });
}

Task browse_remote_folder(AppState& state, const std::optional<std::string>& folder) {
  if (!may_act(state) || !state.editing.editor) return {};
  ProjectEditor& editor = *state.editing.editor;
  auto source = build_source_settings(editor, user_home_folder());
  if (!source) {
    set_notice(state, error_text(source.error()), true);
    return {};
  }
  const std::optional<RemoteListing>& shown = state.editing.remote_listing;
  BrowseRequest request;
  request.catalog = state.catalog;
  request.store = credential_store(state);
  request.project_id = editor.project.id;
  // After this error the editor still holds the id of the dead session. Sending it again would
  // repeat the failure, so the request goes out without it.
  const bool session_ended =
      shown && shown->error && shown->error->has_reason(moor::ErrorReason::BrowsingSessionEnded);
  if (editor.browse_session && !session_ended) request.reuse_session = editor.browse_session;
  // Only text typed in the form is sent along; a blank field gives no secret.
  request.secret = typed_password(editor);
  // A folder the caller names is used as it stands. Without one, the first visit starts at the
  // typed root: "/var/www" with no listing asks for "/var/www". A root that is empty or ".", or a
  // listing already shown, leaves the folder unset.
  if (folder) {
    request.folder = folder;
  } else if (!shown && !source->root.empty() && source->root != ".") {
    request.folder = source->root;
  }
  // Moved last, because the choice of the folder above still reads the root.
  request.source = std::move(*source);
  auto [token, id] = renew(state.editing.browse_request);
  auto shared = std::make_shared<BrowseRequest>(std::move(request));
  return operation(
      state, moor::texts::kReadingRemoteFolder,
      [shared, token = token, id = id]() -> Message { return browse_worker(std::move(*shared), token, id); },
      [id = id](moor::Error error) -> Message {
        return msg::RemoteFolderListed{id, std::move(error)};
      });
}

}  // namespace quillmoor
