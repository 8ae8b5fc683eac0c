/*
 * Relays loopback connections to a target port and can break them after a set number of bytes from
 * the server. One thread accepts, and each connection gets its own relay thread; cut_after() sets
 * a budget under the mutex, and the relays draw on it through take(). Bytes from the client are
 * not counted.
 */
#include "moor-core/testing/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace moor::testing {
namespace {

int connect_to(std::uint16_t port) { return connect_loopback(port).release(); }

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FaultProxy::FaultProxy(std::uint16_t target_port) : m_listener(listen_loopback()), m_target(target_port) {
  m_acceptor = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy() {
  m_stopping = true;
  ::shutdown(m_listener.fd.get(), SHUT_RDWR);
  // Joined first, so no relay is added after the swap. The relays are joined outside the lock
  // because they take it to finish.
  m_acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_mutex);
    for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    threads.swap(m_threads);
  }
  for (std::thread& t : threads) t.join();
}

void FaultProxy::cut_after(std::uint64_t bytes, std::function<void()> on_cut, bool every) {
  std::lock_guard lock(m_mutex);
  m_armed = true;
  m_every = every;
  m_budget = bytes;
  m_per_connection = bytes;
  m_on_cut = std::move(on_cut);
}

void FaultProxy::accept_loop() {
  while (!m_stopping) {
    const int client = ::accept4(m_listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = connect_to(m_target);
    if (server < 0) {
      ::close(client);
      continue;
    }
    std::lock_guard lock(m_mutex);
    m_open.push_back(client);
    m_open.push_back(server);
    m_threads.emplace_back([this, client, server] { relay(client, server); });
  }
}

// How many of `allowed` bytes may pass; false when the connection is to be cut
// after them.
bool FaultProxy::take(std::uint64_t& allowed, std::uint64_t& connection_budget) {
  // With a shared budget of 10, a chunk of 6 passes and leaves 4; of the next 6, 4 pass and the
  // connection is cut. A chunk equal to the budget passes whole and is followed by the cut.
  std::lock_guard lock(m_mutex);
  if (connection_budget != UINT64_MAX) {
    if (allowed >= connection_budget) {
      allowed = connection_budget;
      return false;
    }
    connection_budget -= allowed;
    return true;
  }
  if (!m_armed) return true;
  if (allowed < m_budget) {
    m_budget -= allowed;
    return true;
  }
  allowed = m_budget;
  m_armed = false;
  return false;
}

void FaultProxy::relay(int client, int server) {
  std::uint64_t connection_budget = UINT64_MAX;
  {
    std::lock_guard lock(m_mutex);
    // After the first cut, with `every`, each new connection gets a full budget of its own.
    if (m_every && m_cuts.load() > 0) connection_budget = m_per_connection;
  }
  std::array<char, 16384> buffer{};
  std::array<pollfd, 2> fds{pollfd{client, POLLIN, 0}, pollfd{server, POLLIN, 0}};
  bool cut = false;
  while (!cut && !m_stopping) {
    fds[1].events = m_held ? 0 : POLLIN;
    if (::poll(fds.data(), fds.size(), 200) < 0) break;
    if (fds[0].revents != 0) {
      const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0 || !send_all(server, buffer.data(), static_cast<std::size_t>(n))) break;
    }
    if (fds[1].revents != 0) {
      const ssize_t n = ::recv(server, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      std::uint64_t allowed = static_cast<std::uint64_t>(n);
      cut = !take(allowed, connection_budget);
      if (!send_all(client, buffer.data(), static_cast<std::size_t>(allowed))) break;
    }
  }
  if (cut) {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      hook = m_on_cut;
    }
    // Counted before the client's socket is shut down, so a reconnect after that already finds
    // m_cuts above 0. The hook runs unlocked and may therefore call cut_after().
    m_cuts += 1;
    if (hook) hook();
  }
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(server, SHUT_RDWR);
  std::lock_guard lock(m_mutex);
  // Removed from m_open before closing, under the lock, so the destructor cannot shut down a
  // descriptor number already reused.
  std::erase(m_open, client);
  std::erase(m_open, server);
  ::close(client);
  ::close(server);
}

}  // namespace moor::testing
