/*
 * Takes a running browser apart from the connection inwards; the profile folder goes only after
 * the process using it was waited for.
 */
#include "moor-core/web/browser/browser_handle.h"

namespace moor::web {

void BrowserHandle::release() {
  if (connection) {
    connection->close();
    connection.reset();
  }
  session_id.clear();
  tables.clear();
  if (process) {
    (void)process->kill();
    (void)process->wait();
    process.reset();
  }
  profile = ScratchDir();
  (void)proxy_listener.close();
}

}  // namespace moor::web
