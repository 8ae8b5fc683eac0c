#pragma once

#include <optional>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/json/uuid.h"
#include "quillmoor/app/editor_state.h"
#include "quillmoor/app/messages_editor.h"

// The project editor's part of the application state: the open editor, the
// remote folder listing shown in place of its form, and the slots of its
// cancellable operations. Written only by update; main thread.
namespace quillmoor {

// A cancellable operation's slot: its request id and token while it runs. A
// result is applied only while the slot holds a token and the same id.
struct RequestSlot {
  std::optional<moor::Uuid> request_id;
  moor::CancelTokenPtr token;

  [[nodiscard]] bool matches(const moor::Uuid& id) const { return token && request_id == id; }
};

struct EditorSession {
  std::optional<ProjectEditor> editor;
  std::optional<RemoteListing> remote_listing;
  RequestSlot preview_request;
  RequestSlot fingerprint_request;
  RequestSlot browse_request;
  std::optional<ProjectFileDialog> project_file_dialog;
};

}  // namespace quillmoor
