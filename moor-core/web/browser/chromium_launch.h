#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "moor-core/base/result.h"
#include "moor-core/web/browser/browser_handle.h"

namespace moor::web {

// Where the browser is looked for.
struct ChromiumSearch {
  // Reads one environment variable (QUILLMOOR_CHROMIUM, PATH); nullopt when unset.
  std::function<std::optional<std::string>(std::string_view)> environment;
  // Fixed install locations tried after QUILLMOOR_CHROMIUM and before PATH,
  // in order.
  std::vector<std::filesystem::path> install_locations;
};

// The process environment and the usual install locations on Linux: Google
// Chrome's package (/opt/google/chrome/chrome), then Debian's Chromium
// (/usr/lib/chromium/chromium).
[[nodiscard]] ChromiumSearch system_chromium_search();

// The browser's executable: QUILLMOOR_CHROMIUM when set (used unchanged; when
// it is not a file nothing else is tried), else the first install location
// that is a file, else, for each PATH folder in order, the first of
// "chromium", "chromium-browser", "google-chrome", "google-chrome-stable"
// that is a file there (links followed; folders never count; empty PATH
// entries skipped). Failure: "Install Chrome or Chromium to use browser mode".
[[nodiscard]] Result<std::filesystem::path> find_chromium_executable(const ChromiumSearch& search);

// The arguments after the executable: the fixed switches that keep the
// browser headless, quiet and cut off from the network (every name lookup
// fails, all traffic goes to `proxy_address`, the DevTools port is the
// browser's choice on 127.0.0.1), then the proxy, the profile and "about:blank".
[[nodiscard]] std::vector<std::string> chromium_arguments(std::string_view proxy_address,
                                                          const std::filesystem::path& profile);

// The browser's DevTools endpoint, from its "DevToolsActivePort" file.
struct DevToolsEndpoint {
  std::uint16_t port = 0;
  std::string path;  // "/devtools/browser/..."
  friend bool operator==(const DevToolsEndpoint&, const DevToolsEndpoint&) = default;
};

// Reads the file's content: nullopt while it is not complete yet (not UTF-8,
// no second line, or a first line that is not a port "+"? digits of at most
// 65535); the endpoint when line 2 (CR before LF dropped) is a path of at
// least 18 bytes that begins with "/devtools/browser/" and holds only ASCII
// letters, digits, "-", "_" and "/"; otherwise "Could not start Chromium for
// capture" (the file will not get better).
[[nodiscard]] Result<std::optional<DevToolsEndpoint>> parse_devtools_active_port(std::string_view content);

// How long the start may take; the defaults are the product's.
struct ChromiumStartLimits {
  std::chrono::milliseconds endpoint_wait{12'000};
  std::chrono::milliseconds poll_interval{40};
  std::chrono::milliseconds session_start{12'000};
};

// Finds and starts a private headless browser: profile folder
// "quillmoor-chromium-…" (create_scratch_dir in `work_dir`), a proxy listener on 127.0.0.1
// that never accepts, the browser with null standard streams, its DevTools
// endpoint awaited (polled every 40 ms for at most 12 s; the browser exiting
// fails at the next poll), the WebSocket opened and the session started on
// `io` (block_on).
//
// Blocking; the crawl's thread, whose io_context `io` must outlive the
// handle. Every failure is "Could not start Chromium for capture" with the
// cause: "Install Chrome or Chromium to use browser mode", Cancelled, the
// system or protocol error, or the session start's error; whatever was made
// is undone first (process killed and reaped, folder removed, listener closed).
[[nodiscard]] Result<std::unique_ptr<BrowserHandle>> start_chromium(boost::asio::io_context& io,
                                                                    const std::filesystem::path& work_dir);
[[nodiscard]] Result<std::unique_ptr<BrowserHandle>> start_chromium(boost::asio::io_context& io,
                                                                    const ChromiumSearch& search,
                                                                    const ChromiumStartLimits& limits,
                                                                    const std::filesystem::path& work_dir);

}  // namespace moor::web
