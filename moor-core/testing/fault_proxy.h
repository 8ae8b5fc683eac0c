#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "moor-core/testing/loopback_tcp.h"

namespace moor::testing {

// A TCP relay on 127.0.0.1 in front of a server on 127.0.0.1:target_port, to
// script dropped connections: once armed, the relay that forwards the
// budget's last byte from the server to the client runs the hook and then
// closes both sides of its connection. Connections are relayed on threads of
// their own; all of them end when the proxy is dropped.
class FaultProxy {
 public:
  explicit FaultProxy(std::uint16_t target_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  [[nodiscard]] std::uint16_t port() const { return m_listener.port; }
  // Cuts one connection after `bytes` more bytes from the server (counted
  // over every connection). With `every`, each later connection is cut after
  // the same number of its own bytes too. `on_cut` runs on the relay thread
  // just before the cut.
  void cut_after(std::uint64_t bytes, std::function<void()> on_cut = {}, bool every = false);
  [[nodiscard]] int cuts() const { return m_cuts.load(); }
  // While held, nothing more is read from the server on any connection, so
  // the client waits as on a stalled server; releasing lets the bytes flow
  // again (within one poll interval, 200 ms).
  void hold(bool held) { m_held = held; }

 private:
  void accept_loop();
  void relay(int client, int server);
  bool take(std::uint64_t& allowed, std::uint64_t& connection_budget);

  LoopbackListener m_listener;
  std::uint16_t m_target;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_cuts{0};
  std::atomic<bool> m_held{false};
  std::mutex m_mutex;
  bool m_armed = false;                // guarded by m_mutex
  bool m_every = false;                // guarded by m_mutex
  std::uint64_t m_budget = 0;          // guarded by m_mutex
  std::uint64_t m_per_connection = 0;  // guarded by m_mutex
  std::function<void()> m_on_cut;      // guarded by m_mutex
  std::vector<int> m_open;             // guarded by m_mutex: descriptors to shut down at the end
  std::vector<std::thread> m_threads;  // guarded by m_mutex
  std::thread m_acceptor;
};

}  // namespace moor::testing
