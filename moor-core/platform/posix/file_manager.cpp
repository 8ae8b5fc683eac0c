// Showing a file on a freedesktop desktop: the FileManager1 D-Bus interface
// (GDBus comes with libsecret's GLib), else xdg-open of the folder.
#include "moor-core/platform/file_manager.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace moor::platform {
namespace {

// Milliseconds the ShowItems reply may take before GLib gives up with an error, which sends
// show_file on to xdg-open.
constexpr int kShowItemsTimeoutMs = 5000;
constexpr auto kOpenerWait = std::chrono::seconds(3);

// The one place GLib errors of this module become errors; frees the GError.
Error gio_error(GError* error, std::string_view what) {
  std::string text(what);
  text += ": ";
  text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
  // Without a GError the code is 0 and the text reads, for example, "session bus: unknown error".
  long code = error != nullptr ? error->code : 0;
  if (error != nullptr) g_error_free(error);
  Error result(ErrorKind::Other, std::move(text));
  result.set_library_code(CodeLibrary::GLib, code);
  return result;
}

Result<void> show_items_over_dbus(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return gio_error(error, "session bus");
  // The ^as part of the call's format string takes a null-terminated array, so the nullptr ends
  // this list of one URI.
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                  "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error);
  // g_bus_get_sync handed over a reference; dropping it before the reply is checked releases it on
  // both outcomes.
  g_object_unref(bus);
  if (reply == nullptr) return gio_error(error, "org.freedesktop.FileManager1.ShowItems");
  g_variant_unref(reply);
  return ok();
}

// Starts `xdg-open uri` and waits a little: an opener that ends at once
// reports its status; one that keeps running (some wait for the window) is
// left to a reaper thread.
Result<void> open_with_xdg_open(const std::string& uri) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Group 0 makes the child the leader of a new process group, so a Ctrl+C sent to this program's
  // group does not reach it.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec; the reset gives xdg-open the default SIGPIPE even
  // if this process ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  // argv needs writable char pointers, so the program name and the URI sit in local strings that
  // outlive the spawn call.
  std::string argument = uri;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so rc is used here and not errno.
  if (rc != 0) return Error::from_errno(rc).context("xdg-open");

  const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG gives 0 while the child still runs; the loop then sleeps 20 ms, at most about 150
    // polls in the three seconds.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
      const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
      return Error(ErrorKind::Other, "xdg-open failed with " + how);
    }
    if (done < 0 && errno != EINTR) return Error::from_errno(errno).context("xdg-open");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The child still has to be waited for, or it stays a zombie after it exits. The thread takes
  // pid by value because this function may return first.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok();
}

class DesktopFileManager final : public FileManager {
 public:
  Result<void> show_file(const std::filesystem::path& file) override {
    const std::string uri = TRY(file_uri(file));
    Result<void> shown = show_items_over_dbus(uri);
    if (shown) return ok();
    // No file manager on the bus: open the folder, never the file.
    const std::string folder_uri = TRY(file_uri(file.parent_path()));
    Result<void> opened = open_with_xdg_open(folder_uri);
    if (opened) return ok();
    Error failure(ErrorKind::Other, opened.error().chain_text());
    // Both attempts failed: the text comes from the xdg-open error, and the D-Bus error goes along
    // as the cause.
    failure.set_cause(std::move(shown).error());
    return failure;
  }
};

}  // namespace

std::shared_ptr<FileManager> desktop_file_manager() { return std::make_shared<DesktopFileManager>(); }

Result<std::string> file_uri(const std::filesystem::path& path) {
  if (!path.is_absolute()) return Error(ErrorKind::InvalidInput, "Not an absolute path: " + path.string());
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : path.native()) {
    // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex; as
    // unsigned it splits into C and 3, giving %C3.
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (plain) {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0x0f]);
    }
  }
  return uri;
}

}  // namespace moor::platform
