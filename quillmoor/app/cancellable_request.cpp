/*
 * Starting a request fills the caller's slot and the shared operation label; a cancel or an
 * accepted result empties both. The worker and the failure callback carry their own copies of the
 * id, so a message that arrives after the slot was emptied or refilled no longer matches. Closing
 * a browsing session stands apart, on a detached thread that touches no window state.
 */
#include "quillmoor/app/cancellable_request.h"

#include <system_error>
#include <thread>

#include "moor-core/base/thread_name.h"
#include "moor-desktop/browsing/remote_browsing.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/operations.h"

namespace quillmoor {

Task run_cancellable_operation(AppState& state, std::optional<CancellableRequest>& slot, const moor::TextPair& label,
                               std::function<Message(const std::string& request_id)> worker,
                               std::function<Message(std::string text, const std::string& request_id)> failed) {
  if (!may_act(state)) return {};
  state.operation_label = label.str();
  // Filled before the task is built, because both lambdas below copy the id or token from it.
  slot = CancellableRequest{moor::Uuid::random().to_string(), moor::CancelToken::create()};
  return background_task(
      [worker = std::move(worker), token = slot->token, id = slot->request_id]() -> Message {
        moor::CancelScope scope(token);
        return worker(id);
      },
      [failed = std::move(failed), id = slot->request_id](std::string text) -> Message {
        return failed(std::move(text), id);
      });
}

Task cancel_request(AppState& state, std::optional<CancellableRequest>& slot) {
  if (!slot) return {};
  // Dropping the slot alone would not stop the worker, which holds its own reference to the token.
  if (slot->token) slot->token->request_cancel();
  slot.reset();
  state.operation_label.reset();
  return refresh_catalog_if_pending(state);
}

bool accept_cancellable_result(AppState& state, std::optional<CancellableRequest>& slot, std::string_view request_id) {
  if (!slot || !slot->token || slot->request_id != request_id) return false;
  // Unlike a cancel, accepting does not run the deferred refresh.
  slot.reset();
  state.operation_label.reset();
  return true;
}

void close_remote_browser_async(std::shared_ptr<moor::desktop::DesktopCatalog> catalog, moor::Uuid session_id) {
  if (!catalog) return;
  try {
    // The captured pointer keeps the catalog alive until the close returns. An exception leaving
    // the thread would end the program, so all are caught inside.
    std::thread([catalog = std::move(catalog), session_id] {
      moor::set_thread_name("quillmoor-folder-close");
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

}  // namespace quillmoor
