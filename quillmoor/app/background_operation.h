#pragma once

#include <functional>
#include <string>

#include "moor-core/base/error.h"
#include "moor-core/base/ui_language.h"

namespace quillmoor {

// Delivers a message to the window's loop. Called from any thread; must not
// block. After the window is gone it drops the message.
template <class M>
using Poster = std::function<void(M)>;

// One background operation: a worker that runs on its own detached thread
// named `quillmoor-operation` with the window's language of the moment it
// was started, and answers exactly one message.
template <class M>
struct BackgroundOperation {
  // Runs on the operation thread with its language flag already set.
  std::function<M()> worker;
  // Builds the result message from an error: the thread could not be
  // started, or it ended without a result (the worker threw).
  std::function<M(moor::Error)> failed;
  moor::UiLanguage language = moor::kUiRussian;
  // "Background operation stopped" in the starter's language.
  std::string stopped_text;
};

}  // namespace quillmoor
