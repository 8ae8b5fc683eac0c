#include "moor-core/testing/loopback_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace moor::testing {
namespace {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int must(int rc, const char* what) {
  if (rc < 0) ADD_FAILURE() << what << ": " << std::strerror(errno);
  return rc;
}

// Starts a non-blocking connect; true when it completed within `wait_ms`.
bool connect_completes(int fd, std::uint16_t port, int wait_ms) {
  sockaddr_in addr = loopback_address(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, wait_ms) == 1;
}

}  // namespace

Fd::~Fd() {
  if (m_fd >= 0) ::close(m_fd);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.release();
  }
  return *this;
}

Fd connect_loopback(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int saved = errno;
    fd = Fd();
    errno = saved;
  }
  return fd;
}

LoopbackListener listen_loopback(int backlog) {
  LoopbackListener l;
  l.fd = Fd(must(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_in addr = loopback_address(0);
  must(::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), "bind");
  must(::listen(l.fd.get(), backlog), "listen");
  socklen_t len = sizeof addr;
  must(::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&addr), &len), "getsockname");
  l.port = ntohs(addr.sin_port);
  return l;
}

LoopbackPair connect_loopback_pair() {
  LoopbackListener l = listen_loopback(1);
  LoopbackPair pair;
  pair.client = Fd(must(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket"));
  sockaddr_in addr = loopback_address(l.port);
  must(::connect(pair.client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), "connect");
  pair.server = Fd(must(::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC), "accept"));
  return pair;
}

std::uint16_t unused_loopback_port() {
  LoopbackListener l = listen_loopback(1);
  return l.port;
}

SilentListener silent_loopback_listener() {
  SilentListener s;
  s.listener = listen_loopback(0);
  for (Fd& slot : s.held) {
    slot = Fd(must(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), "socket"));
    if (!connect_completes(slot.get(), s.listener.port, 200)) return s;
  }
  ADD_FAILURE() << "the accept queue of a listener with backlog 0 never filled";
  return s;
}

}  // namespace moor::testing
