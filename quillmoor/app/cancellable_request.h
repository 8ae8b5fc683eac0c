#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/json/uuid.h"
#include "moor-desktop/catalog/desktop_catalog.h"
#include "quillmoor/app/message.h"

// Cancellable requests of the window (the crawl preview, the SSH host-key
// read, the remote folder read): a labelled operation whose worker runs
// with a token of its own made current, and whose result is accepted only
// while that token is still held and the request id matches.
namespace quillmoor {

struct AppState;
struct Task;

// A running cancellable request: the id the result carries back and the
// token whose second reference the worker holds.
struct CancellableRequest {
  std::string request_id;
  moor::CancelTokenPtr token;
};

// Starts one: refused (no task, nothing changed) unless may_act holds;
// otherwise sets the label, stores a fresh request id and token in `slot`
// and answers the operation's task. `worker` runs on the operation thread
// with the token current and gets the request id; `failed` builds the
// result from an error text (the thread could not start or ended without a
// result) and the request id. Main thread.
[[nodiscard]] Task run_cancellable_operation(AppState& state, std::optional<CancellableRequest>& slot,
                                             const moor::TextPair& label,
                                             std::function<Message(const std::string& request_id)> worker,
                                             std::function<Message(std::string text, const std::string& request_id)> failed);

// The cancel message: without a request nothing; otherwise takes it out,
// cancels its token, empties the label and runs the deferred refresh.
[[nodiscard]] Task cancel_request(AppState& state, std::optional<CancellableRequest>& slot);

// Whether a result with this id is the live one: the request is held and
// its id is equal. Accepting drops the request and empties the label; a
// stale result changes nothing.
[[nodiscard]] bool accept_cancellable_result(AppState& state, std::optional<CancellableRequest>& slot,
                                             std::string_view request_id);

// Ends a remote browsing session on a detached thread named
// `quillmoor-folder-close`; nothing without a catalog. When the thread
// cannot start, the session stays open. Any thread; returns at once.
void close_remote_browser_async(std::shared_ptr<moor::desktop::DesktopCatalog> catalog, moor::Uuid session_id);

}  // namespace quillmoor
