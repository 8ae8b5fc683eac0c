#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace moor::testing {

// What run_in_mount_namespace saw.
struct NamespaceRun {
  // Why the child got no mount namespace of its own (unshare or making its
  // mounts private was refused); empty when `body` ran.
  std::string unavailable;
  // What `body` answered, followed by how the child ended when it did not
  // exit normally.
  std::string output;
};

// Runs `body` in a forked child process with a mount namespace of its own
// whose mounts are private: what it mounts is seen by no other process and
// goes away when the child exits, so a test can mount over folders of its
// own and change nothing else on the machine. Needs CAP_SYS_ADMIN (root);
// hand `unavailable` to MOOR_REQUIRE. The child runs nothing of GoogleTest:
// `body` tells what it saw as text. Blocks until the child has exited.
[[nodiscard]] NamespaceRun run_in_mount_namespace(const std::function<std::string()>& body);

// For a body: mounts a small tmpfs on `folder`, or binds `from` onto
// `folder`. Answers "" or "mount <folder>: <system error>".
[[nodiscard]] std::string mount_tmpfs(const std::filesystem::path& folder);
[[nodiscard]] std::string bind_mount(const std::filesystem::path& from, const std::filesystem::path& folder);

}  // namespace moor::testing
