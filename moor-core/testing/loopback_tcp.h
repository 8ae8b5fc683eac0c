#pragma once

#include <cstdint>

namespace moor::testing {

// An owned descriptor, closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : m_fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  [[nodiscard]] int get() const { return m_fd; }
  int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};

// A TCP listener on 127.0.0.1 with a port chosen by the system. A backlog of 0
// lets the kernel hold very few unaccepted connections, so a test can fill the
// queue and get connects that never complete (the kernel drops their SYNs).
struct LoopbackListener {
  Fd fd;
  std::uint16_t port = 0;
};
[[nodiscard]] LoopbackListener listen_loopback(int backlog = 16);

// Both ends of one connected TCP connection on 127.0.0.1 (blocking sockets).
struct LoopbackPair {
  Fd client;
  Fd server;
};
[[nodiscard]] LoopbackPair connect_loopback_pair();

// A blocking connection to 127.0.0.1:port; an empty Fd (get() < 0) with
// errno set when the connect fails.
[[nodiscard]] Fd connect_loopback(std::uint16_t port);

// A port on 127.0.0.1 where nothing listens (bound once, then closed).
[[nodiscard]] std::uint16_t unused_loopback_port();

// A listener whose accept queue is full: a further connect to `port` gets no
// answer at all until `held` is dropped. The connections that fill the queue
// are kept in `held`.
struct SilentListener {
  LoopbackListener listener;
  Fd held[8];
};
[[nodiscard]] SilentListener silent_loopback_listener();

}  // namespace moor::testing
