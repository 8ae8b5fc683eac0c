#pragma once

#include <memory>
#include <string>

#include "moor-core/json/uuid.h"
#include "moor-core/source/remote_browser.h"
#include "moor-desktop/catalog/guarded.h"

namespace moor::desktop {

// An open browsing session behind its own mutex, shared by the slot and
// every listing in progress; the session closes when its last holder drops it.
using SharedRemoteBrowser = std::shared_ptr<Guarded<source::RemoteBrowser>>;

// The program's one folder-browsing session: the project it was opened for,
// its random id (every request names it, so a replaced or closed session's
// requests are refused), the session (absent while it is being opened) and
// whether the user typed the secret it signs in with.
struct RemoteBrowserSlot {
  std::string profile_id;
  Uuid session_id;
  SharedRemoteBrowser session;
  bool secret_typed = false;
};

}  // namespace moor::desktop
