#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/json/value.h"
#include "moor-core/platform/child_process.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::testing {

// Debian's kubectl 1.20 as unpacked by scripts/install-test-tools.sh
// (.tools/kubernetes-client/usr/bin/kubectl), or $MOOR_KUBECTL; nullopt when
// neither exists.
[[nodiscard]] std::optional<std::filesystem::path> test_kubectl();

// The project's small Kubernetes API server (testing/peers/kube_api_server.py)
// on 127.0.0.1 for one test, serving the cluster document given (see the
// script for its form), with a kubeconfig whose one context, "test", points
// at it. Stopped (by process id) when dropped.
//
// In CI a server that does not come up fails the test; elsewhere started()
// tells the test to skip.
class KubeApiPeer {
 public:
  explicit KubeApiPeer(const json::Value& cluster);
  ~KubeApiPeer() = default;
  KubeApiPeer(const KubeApiPeer&) = delete;
  KubeApiPeer& operator=(const KubeApiPeer&) = delete;

  [[nodiscard]] bool started() const { return m_port != 0; }
  [[nodiscard]] std::uint16_t port() const { return m_port; }
  [[nodiscard]] std::filesystem::path kubeconfig() const { return m_dir / "kubeconfig"; }
  // Every request the server saw, as path and query, in order.
  [[nodiscard]] std::vector<std::string> requests() const;

 private:
  TempDir m_dir{"moor-kube-api-"};
  std::optional<platform::ChildProcess> m_server;
  std::uint16_t m_port = 0;
};

}  // namespace moor::testing
