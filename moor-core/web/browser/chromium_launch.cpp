/*
 * Finds a Chromium executable, starts it with a fresh profile folder and a proxy that never
 * answers, and returns a handle with a DevTools session started. The order of steps in start() is
 * fixed: the command line needs the folder and the listener's port, and the connection needs the
 * port and path that the browser writes into its profile. Each resource is stored in the handle as
 * soon as it exists, so an early return drops the handle and undoes the start. start_chromium then
 * puts failures under one common message.
 */
#include "moor-core/web/browser/chromium_launch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/cancel/sleep_cancellable.h"
#include "moor-core/json/reader.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/web/browser/browser_errors.h"
#include "moor-core/web/browser/devtools_session.h"

namespace moor::web {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kProfilePrefix = "quillmoor-chromium-";
constexpr std::string_view kEndpointFile = "DevToolsActivePort";
constexpr std::string_view kEndpointPathPrefix = "/devtools/browser/";

// The names tried in each PATH folder, in order (Chromium first).
constexpr std::string_view kPathNames[] = {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"};

// The error_code overload makes a path that is missing or cannot be examined count as no file
// instead of throwing, so the search goes on.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links
}

Error start_failure(Error cause) {
  Error error = chromium_start_error();
  error.set_cause(std::move(cause));
  return error;
}

std::optional<std::uint16_t> parse_port(std::string_view line) {
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  // Five digits keep the value at 99999 or less, so the sum cannot overflow; "65536" passes here
  // and is refused by the range check below. Leading zeros count too: "00080" is 80, "000080" is
  // refused.
  if (line.empty() || line.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool usable_endpoint_path(std::string_view path) {
  if (path.size() < 18 || !path.starts_with(kEndpointPathPrefix)) return false;
  // The path goes on to DevToolsConnection::open, so a single "?", "%", space or control byte
  // refuses the whole line.
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '/';
    if (!ok) return false;
  }
  return true;
}

// The whole file, or nullopt when it is absent or unreadable.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return content;
}

// A TCP listener on 127.0.0.1 with a port of the system's choice; nothing
// ever accepts from it. Its address as "127.0.0.1:port".
Result<std::string> bind_proxy_listener(platform::FileHandle& listener) {
  // SOCK_CLOEXEC keeps the socket from staying open in the spawned browser after the handle has
  // closed it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error::from_errno(errno);
  // The caller's handle owns the descriptor from here on, so the error returns below need no close
  // of their own.
  listener = platform::FileHandle(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return Error::from_errno(errno);
  // Listening is enough for the kernel to complete connections into the backlog: a client connects
  // and then waits for an answer. On a socket that is only bound it would be refused.
  if (::listen(fd, SOMAXCONN) != 0) return Error::from_errno(errno);
  socklen_t length = sizeof address;
  // Port 0 let the system choose, so the real port is known only after bind; it comes back in
  // network byte order.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return Error::from_errno(errno);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Polls the profile's endpoint file until it names an endpoint, the browser
// exits, the file turns out malformed or the wait runs out.
Result<DevToolsEndpoint> wait_for_endpoint(BrowserHandle& handle, const ChromiumStartLimits& limits) {
  // On a steady clock, a change of the system time neither shortens nor stretches the wait.
  const Clock::time_point deadline = Clock::now() + limits.endpoint_wait;
  const fs::path file = handle.profile.path() / kEndpointFile;
  for (;;) {
    // Each round reads the file last, after the tests for cancellation, deadline and exit, so an
    // endpoint left behind by a browser already seen to have exited is not used.
    TRY(check_cancelled());
    if (Clock::now() >= deadline) return chromium_start_error();
    Result<std::optional<platform::ChildExit>> exited = handle.process->try_wait();
    if (!exited) return start_failure(std::move(exited).error());
    if (exited->has_value()) return chromium_start_error();
    if (std::optional<std::string> content = read_whole(file)) {
      // A malformed file leaves the function here through TRY; an empty optional means the file is
      // still being written, and the loop sleeps and reads it again.
      std::optional<DevToolsEndpoint> endpoint = TRY(parse_devtools_active_port(*content));
      if (endpoint) return std::move(*endpoint);
    }
    TRY(sleep_cancellable(limits.poll_interval));
  }
}

Result<std::unique_ptr<BrowserHandle>> start(boost::asio::io_context& io, const ChromiumSearch& search,
                                             const ChromiumStartLimits& limits, const fs::path& work_dir) {
  fs::path executable = TRY(find_chromium_executable(search));
  auto handle = std::make_unique<BrowserHandle>();
  handle->profile = TRY(create_scratch_dir(kProfilePrefix, work_dir));
  // The listener is kept for as long as the browser runs: closing it earlier would free the port
  // for another program, which would then receive the browser's proxy traffic.
  std::string proxy = TRY(bind_proxy_listener(handle->proxy_listener));

  platform::ChildSpec spec;
  std::error_code ec;
  // A setting or PATH folder may be relative, such as "bin/chromium"; this ties it to the current
  // folder without resolving links. If that fails, the path is used as found.
  fs::path absolute = fs::absolute(executable, ec);
  spec.program = ec ? executable : absolute;
  spec.args = chromium_arguments(proxy, handle->profile.path());
  spec.stdin_mode = platform::ChildInput::Null;
  spec.stdout_mode = platform::ChildOutput::Null;
  spec.stderr_mode = platform::ChildOutput::Null;
  handle->process.emplace(TRY(platform::ChildProcess::spawn(spec)));

  DevToolsEndpoint endpoint = TRY(wait_for_endpoint(*handle, limits));
  handle->connection = TRY(block_on(io, DevToolsConnection::open(endpoint.port, endpoint.path)));
  TRY(block_on(io, start_devtools_session(*handle, limits.session_start)));
  return handle;
}

}  // namespace

ChromiumSearch system_chromium_search() {
  return ChromiumSearch{
      .environment = [](std::string_view name) -> std::optional<std::string> {
        // The temporary string supplies the terminating null that a string_view does not promise.
        // The value is copied below because a later change to the environment may invalidate the
        // pointer.
        const char* value = std::getenv(std::string(name).c_str());  // NOLINT(concurrency-mt-unsafe)
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      .install_locations = {"/opt/google/chrome/chrome", "/usr/lib/chromium/chromium"},
  };
}

Result<fs::path> find_chromium_executable(const ChromiumSearch& search) {
  if (std::optional<std::string> chosen = search.environment("QUILLMOOR_CHROMIUM")) {
    if (is_file(*chosen)) return fs::path(*chosen);
    return chromium_missing_error();
  }
  for (const fs::path& location : search.install_locations) {
    if (is_file(location)) return location;
  }
  std::optional<std::string> path = search.environment("PATH");
  if (!path) return chromium_missing_error();
  std::string_view rest = *path;
  // Splits PATH at colons: "a::b" gives "a", an empty entry and "b". A shell reads the empty one
  // as the current folder; here it is passed over. Without a further colon, substr takes the whole
  // rest and the loop ends after it.
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      for (std::string_view name : kPathNames) {
        fs::path candidate = fs::path(folder) / name;
        if (is_file(candidate)) return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return chromium_missing_error();
}

std::vector<std::string> chromium_arguments(std::string_view proxy_address, const fs::path& profile) {
  // Chromium normally reaches loopback addresses directly; "<-loopback>" sends them to the proxy
  // as well. Debugging port 0 makes it choose a port and write it to DevToolsActivePort in the
  // profile, which wait_for_endpoint polls.
  std::vector<std::string> args = {
      "--headless",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--disable-quic",
      "--disable-dev-shm-usage",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "--host-resolver-rules=MAP * ~NOTFOUND",
      "--proxy-bypass-list=<-loopback>",
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
  };
  args.push_back("--proxy-server=http://" + std::string(proxy_address));
  args.push_back("--user-data-dir=" + profile.string());
  // The page stays last: the tests replace args.back() with another address and insert a switch
  // before it.
  args.emplace_back("about:blank");
  return args;
}

Result<std::optional<DevToolsEndpoint>> parse_devtools_active_port(std::string_view content) {
  if (!json::is_valid_utf8(content)) return std::optional<DevToolsEndpoint>();
  std::size_t first_break = content.find('\n');
  if (first_break == std::string_view::npos) return std::optional<DevToolsEndpoint>();
  std::string_view port_line = content.substr(0, first_break);
  if (port_line.ends_with('\r')) port_line.remove_suffix(1);
  std::string_view rest = content.substr(first_break + 1);
  if (rest.empty()) return std::optional<DevToolsEndpoint>();
  std::optional<std::uint16_t> port = parse_port(port_line);
  // A bad port is waited for, not refused, so a first line that never becomes valid ends at the
  // deadline in wait_for_endpoint.
  if (!port) return std::optional<DevToolsEndpoint>();
  std::string_view path_line = rest.substr(0, rest.find('\n'));
  // Measured before a CR is cut off, which would also make path_line shorter than rest.
  // "/devtools/browser/ab" followed by a line break is 21 bytes against 20, so complete; without
  // the break both are 20.
  const bool line_complete = rest.size() > path_line.size();
  if (path_line.ends_with('\r') && line_complete) path_line.remove_suffix(1);
  // The browser may be caught writing the file: an unfinished second line
  // that is still a beginning of the prefix is waited for, not refused.
  if (!line_complete && kEndpointPathPrefix.starts_with(path_line)) return std::optional<DevToolsEndpoint>();
  // "9222\n/json/list" is refused here on the first read, since its second line has already left
  // the prefix.
  if (!usable_endpoint_path(path_line)) return chromium_start_error();
  return std::optional<DevToolsEndpoint>(DevToolsEndpoint{*port, std::string(path_line)});
}

Result<std::unique_ptr<BrowserHandle>> start_chromium(boost::asio::io_context& io, const fs::path& work_dir) {
  return start_chromium(io, system_chromium_search(), ChromiumStartLimits{}, work_dir);
}

Result<std::unique_ptr<BrowserHandle>> start_chromium(boost::asio::io_context& io, const ChromiumSearch& search,
                                                      const ChromiumStartLimits& limits, const fs::path& work_dir) {
  Result<std::unique_ptr<BrowserHandle>> started = start(io, search, limits, work_dir);
  if (started) return started;
  // A failed start has already undone itself (the handle was dropped).
  const Error& cause = started.error();
  // A bare start error, such as the one for a passed deadline, goes out as it is; wrapping it
  // would repeat the same message in the chain. Others, such as chromium_missing_error, become the
  // cause.
  if (cause.reason() == ErrorReason::BrowserStartFailed && cause.cause() == nullptr)
    return std::move(started).error();
  return start_failure(std::move(started).error());
}

}  // namespace moor::web
