#pragma once

namespace moor {

// Owns one socket descriptor and closes it when dropped. Move-only; the
// descriptor number is never handed out for keeping, only for calls.
class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : m_fd(fd) {}
  ~SocketFd() { reset(); }
  SocketFd(SocketFd&& other) noexcept : m_fd(other.release()) {}
  SocketFd& operator=(SocketFd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = other.release();
    }
    return *this;
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;

  [[nodiscard]] int get() const { return m_fd; }
  [[nodiscard]] bool valid() const { return m_fd >= 0; }
  // Gives up ownership; the caller closes the result.
  [[nodiscard]] int release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset();

 private:
  int m_fd = -1;
};

}  // namespace moor
