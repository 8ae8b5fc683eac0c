/*
 * Tests how paths become file URIs and how a file is shown to the user: by a ShowItems call on the
 * session bus, or by xdg-open on the containing folder when no file manager answers.
 * FakeFileManagerService answers the bus call from its own thread and RecordingOpener catches the
 * xdg-open call, so each test can tell which way was taken. The bus name and PATH are shared by
 * the whole process, so both helpers undo their change when they go out of scope.
 */
#include "moor-core/platform/file_manager.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "moor-core/testing/env_scope.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/session_bus.h"
#include "moor-core/testing/temp_dir.h"

// The desktop file manager seam over a real D-Bus session bus (the private
// one of testing/peers/secret_service_session.sh). The file manager itself
// is a stand-in of this test that owns org.freedesktop.FileManager1 on that
// bus and records the calls; xdg-open is a recording script put first in PATH.

namespace moor::platform {
namespace {

// GIO checks incoming calls against this signature before on_call runs, so it must agree with the
// format string used there.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// Serves org.freedesktop.FileManager1 on a connection and a thread of its own.
class FakeFileManagerService {
 public:
  // Returns once run() has asked for the bus name, so a test cannot call before the service is
  // there. The predicate also covers a notification sent before the wait begins.
  FakeFileManagerService() {
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_ready; });
  }
  ~FakeFileManagerService() {
    g_main_loop_quit(m_loop);
    // run() uses the members until its end, so the thread must finish before they are destroyed.
    m_thread.join();
  }
  // Returns a copy made under the lock, because on_call appends from the service's thread.
  std::vector<std::string> calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Needs no lock: run() sets the value before it sets m_ready under the mutex, and the
  // constructor waits for that.
  bool owned() const { return m_owned; }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FakeFileManagerService*>(self);
    GVariantIter* uris = nullptr;
    const gchar* startup = nullptr;
    // The iterator is allocated and must be freed, while the strings read with & point into
    // `parameters` and must not be.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    const gchar* uri = nullptr;
    {
      // Each URI gets an entry of its own, so one call with two files is recorded as two lines
      // starting with the method's name.
      std::lock_guard lock(service->m_mutex);
      while (g_variant_iter_next(uris, "&s", &uri)) service->m_calls.push_back(std::string(method) + " " + uri);
    }
    g_variant_iter_free(uris);
    // The empty reply ends the caller's wait; without it a synchronous caller would run into its
    // timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run() {
    GMainContext* context = g_main_context_new();
    // GIO delivers an object's calls to the context that was the thread's default at registration.
    // The context is therefore pushed first, and m_loop runs on the same one.
    g_main_context_push_thread_default(context);
    m_loop = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // Opens a private connection instead of the process-wide shared one, so that closing it in
    // run() affects nobody else.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address,
                                                                  static_cast<GDBusConnectionFlags>(
                                                                      G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                                  nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {nullptr}};
    // Registered before the name is requested, so that a caller who finds the name also finds the
    // object.
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4U),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // Stays 0 when the request fails, so owned() is then false and the test stops at its
    // assertion.
    guint32 answer = 0;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
    m_owned = answer == 1;  // primary owner
    {
      std::lock_guard lock(m_mutex);
      m_ready = true;
    }
    m_changed.notify_all();
    g_main_loop_run(m_loop);
    // Closing the connection makes the bus release the name, and a later test again finds no file
    // manager.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(m_loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread m_thread;
  GMainLoop* m_loop = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ready = false;              // guarded by m_mutex
  std::vector<std::string> m_calls;  // guarded by m_mutex
  bool m_owned = false;
};

// Puts a recording `xdg-open` first in PATH for the test's lifetime.
class RecordingOpener {
 public:
  // The script appends each argument on a line of its own and exits with `status`, so a test can
  // check the call and also play a failing opener.
  explicit RecordingOpener(int status) {
    testing::write_file(m_dir / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                                        (m_dir / "args").string() + "'\nexit " +
                                                        std::to_string(status) + "\n");
    std::filesystem::permissions(m_dir / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    // The script's folder goes in front of the old PATH, so that other programs are still found.
    m_path.emplace("PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH"));
  }
  std::string args() { return testing::read_file(m_dir / "args"); }

 private:
  // Declared before m_path, so PATH is restored before the folder it names is removed.
  testing::TempDir m_dir;
  std::optional<testing::EnvScope> m_path;
};

// A percent sign in a path is a plain character and is encoded too: "%23" becomes "%2523", while
// "#" becomes "%23". Letters outside ASCII are encoded byte by byte, so each Cyrillic letter gives
// two escapes. A relative path is refused.
TEST(FileUriTest, EncodesEverythingButUnreservedAndSlash) {
  EXPECT_EQ(MUST(file_uri("/tmp/a b/%23#?x.tar")), "file:///tmp/a%20b/%2523%23%3Fx.tar");
  EXPECT_EQ(MUST(file_uri("/Архив/'q'\"")), "file:///%D0%90%D1%80%D1%85%D0%B8%D0%B2/%27q%27%22");
  EXPECT_EQ(file_uri("relative.tar").error().kind(), ErrorKind::InvalidInput);
}

TEST(DesktopFileManagerTest, ShowItemsGoesToTheFileManagerOnTheBus) {
  MOOR_REQUIRE(testing::in_private_session_bus(),
               "no private session bus: run through testing/peers/secret_service_session.sh");
  // Installed although it should not run, so that a needless fallback would be recorded instead of
  // starting a real program.
  RecordingOpener opener(0);
  FakeFileManagerService service;
  ASSERT_TRUE(service.owned());
  // The shell characters in the name must arrive as escapes, "$(id)" as "%24%28id%29".
  MUST(desktop_file_manager()->show_file("/data/Архив 1/snap $(id).tar"));
  EXPECT_EQ(service.calls(), std::vector<std::string>{
                                 "ShowItems file:///data/%D0%90%D1%80%D1%85%D0%B8%D0%B2%201/snap%20%24%28id%29.tar"});
  EXPECT_EQ(opener.args(), "") << "the folder is opened only without a file manager";
}

TEST(DesktopFileManagerTest, WithoutAFileManagerTheFolderIsOpened) {
  MOOR_REQUIRE(testing::in_private_session_bus(),
               "no private session bus: run through testing/peers/secret_service_session.sh");
  {
    RecordingOpener opener(0);
    MUST(desktop_file_manager()->show_file("/data/a b/snap.tar"));
    // The argument is the parent folder, not the file.
    EXPECT_EQ(opener.args(), "file:///data/a%20b\n");
  }
  // The first opener's scope has ended, so PATH now leads to this one. When both ways fail, the
  // error names xdg-open's exit status and keeps the failed bus call as its cause.
  RecordingOpener failing(4);
  Result<void> shown = desktop_file_manager()->show_file("/data/snap.tar");
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().text(), "xdg-open failed with exit status 4");
  ASSERT_NE(shown.error().cause(), nullptr);
  EXPECT_NE(shown.error().cause()->text().find("org.freedesktop.FileManager1.ShowItems: "), std::string::npos);
}

}  // namespace
}  // namespace moor::platform
