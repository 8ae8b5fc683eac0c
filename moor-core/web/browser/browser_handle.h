#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "moor-core/platform/child_process.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/web/browser/devtools_connection.h"
#include "moor-core/web/browser/devtools_protocol.h"

namespace moor::web {

// One running headless browser: made by start_chromium, owned by the crawl
// for as long as it renders pages, passed to one page capture at a time.
// Not shared between threads; every member is used on the crawl's thread,
// whose io_context must outlive the handle.
//
// Dropping it releases everything, in this order: the DevTools connection
// (its TCP stream first), the session id and tables; the browser process
// (its whole process group killed, then reaped; failures ignored); the
// profile folder (removed, errors ignored); the proxy listener.
class BrowserHandle {
 public:
  BrowserHandle() = default;
  ~BrowserHandle() { release(); }
  BrowserHandle(const BrowserHandle&) = delete;
  BrowserHandle& operator=(const BrowserHandle&) = delete;

  // The browser-level DevTools connection; null once released.
  std::shared_ptr<DevToolsConnection> connection;
  // The browser; its standard streams are the null device.
  std::optional<platform::ChildProcess> process;
  // The DevTools session of the one page target; empty until attached, then
  // sent with every command.
  std::string session_id;
  // The browser's --user-data-dir.
  ScratchDir profile;
  // Filled by the message pump, emptied at the start of each capture.
  PageLoadTables tables;
  // The browser's proxy: a listener on 127.0.0.1 that never accepts.
  platform::FileHandle proxy_listener;
  // Id of the latest command; the first command gets 1.
  std::uint64_t last_command_id = 0;

  // Releases now (see above); the handle is then empty. Idempotent.
  void release();
};

}  // namespace moor::web
