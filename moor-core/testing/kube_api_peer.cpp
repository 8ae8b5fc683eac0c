#include "moor-core/testing/kube_api_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "moor-core/testing/require.h"

namespace moor::testing {

std::optional<std::filesystem::path> test_kubectl() {
  if (const char* given = std::getenv("MOOR_KUBECTL"); given != nullptr && *given != '\0') {
    return std::filesystem::path(given);
  }
  const std::filesystem::path unpacked = source_dir() / ".tools/kubernetes-client/usr/bin/kubectl";
  if (std::filesystem::exists(unpacked)) return unpacked;
  return std::nullopt;
}

KubeApiPeer::KubeApiPeer(const json::Value& cluster) {
  write_file(m_dir / "cluster.json", MUST(json::write_value(cluster)));
  platform::ChildSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {(source_dir() / "testing/peers/kube_api_server.py").string(),
               "--config",
               (m_dir / "cluster.json").string(),
               "--log",
               (m_dir / "requests.log").string(),
               "--port-file",
               (m_dir / "port").string()};
  spec.stdout_mode = platform::ChildOutput::Null;
  auto server = platform::ChildProcess::spawn(spec);
  if (!server) {
    if (in_ci()) ADD_FAILURE() << "the Kubernetes API peer did not start: " << server.error().text();
    return;
  }
  m_server.emplace(std::move(server).value());
  for (int i = 0; i < 500; ++i) {
    const std::string port = read_file(m_dir / "port");
    if (!port.empty()) {
      m_port = static_cast<std::uint16_t>(std::stoi(port));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (m_port == 0) {
    if (in_ci()) ADD_FAILURE() << "the Kubernetes API peer did not listen";
    m_server.reset();
    return;
  }
  write_file(kubeconfig(),
             "apiVersion: v1\nkind: Config\nclusters:\n- name: test\n  cluster:\n"
             "    server: http://127.0.0.1:" +
                 std::to_string(m_port) +
                 "\ncontexts:\n- name: test\n  context:\n    cluster: test\n    user: test\n"
                 "users:\n- name: test\n  user: {}\ncurrent-context: test\n");
}

std::vector<std::string> KubeApiPeer::requests() const {
  std::vector<std::string> lines;
  std::istringstream log(read_file(m_dir / "requests.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace moor::testing
