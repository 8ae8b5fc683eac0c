#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "moor-core/base/thread_name.h"

namespace moor::desktop {

// Drops `held` (a remote session, or a shared handle to one) on a new
// detached thread named quillmoor-folder-close, because closing a network
// session can block and the caller (a save, a browsing request) must not
// wait for it. When no thread can be started it is dropped here. Any thread.
template <class T>
void close_on_folder_thread(T held) {
  try {
    std::thread([held = std::move(held)]() mutable {
      set_thread_name("quillmoor-folder-close");
      T dropped = std::move(held);
    }).detach();
  } catch (const std::system_error&) {
    // `held` was not moved into a thread; it is dropped on return.
  }
}

}  // namespace moor::desktop
