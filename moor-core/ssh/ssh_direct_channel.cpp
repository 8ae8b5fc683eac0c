/*
 * Carries a TCP connection through an SSH server without blocking its user. The channel is
 * requested while the session still blocks, and the session is then switched over; from there each
 * read, write or end-of-file makes one libssh2 call under the shared lock and reports WouldBlock
 * when it has to be repeated. Dropping the object retries the free for a short while.
 */
#include "moor-core/ssh/ssh_direct_channel.h"

#include <chrono>
#include <thread>

#include "moor-core/ssh/ssh_error.h"

namespace moor::ssh {
namespace {

// How long dropping a channel waits for a non-blocking session to send its
// close; the session is being torn down or reused either way.
constexpr auto kFreeWait = std::chrono::seconds(2);
// Where the direct-tcpip request says the connection comes from.
constexpr const char* kOriginHost = "127.0.0.1";
constexpr int kOriginPort = 22;

}  // namespace

Result<std::unique_ptr<SshDirectChannel>> SshDirectChannel::open(const SshSession& session, const std::string& host,
                                                                 std::uint16_t port) {
  LIBSSH2_SESSION* raw = session.raw();
  if (raw == nullptr) return Error(ErrorKind::NotConnected, "The SSH session is closed");
  // The session still blocks here, so a null channel is a real failure and not a request to try
  // again.
  LIBSSH2_CHANNEL* channel = libssh2_channel_direct_tcpip_ex(raw, host.c_str(), port, kOriginHost, kOriginPort);
  if (channel == nullptr) return ssh_error(raw, libssh2_session_last_errno(raw));
  auto opened = std::make_unique<SshDirectChannel>(session.transport(), channel, std::make_shared<std::mutex>());
  // Must follow the channel request: on a non-blocking session that request could return null
  // merely because the answer is still on its way.
  libssh2_session_set_blocking(raw, 0);
  return opened;
}

Error SshDirectChannel::channel_error(int code) const { return ssh_channel_error(m_transport->session, code); }

SshDirectChannel::SshDirectChannel(SshTransportPtr transport, LIBSSH2_CHANNEL* channel,
                                   std::shared_ptr<std::mutex> session_lock)
    : m_transport(std::move(transport)), m_channel(channel), m_lock(std::move(session_lock)) {}

SshDirectChannel::~SshDirectChannel() {
  if (m_channel == nullptr) return;
  const auto deadline = std::chrono::steady_clock::now() + kFreeWait;
  // The lock is taken for each try and released during the sleep, so other channels sharing it can
  // work in between. The deadline is checked after the call, so the free is tried at least once;
  // any code but EAGAIN ends the loop.
  for (;;) {
    int rc = 0;
    {
      std::lock_guard lock(*m_lock);
      rc = libssh2_channel_free(m_channel);
    }
    if (rc != LIBSSH2_ERROR_EAGAIN || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Result<std::size_t> SshDirectChannel::write(std::span<const std::byte> bytes) {
  std::lock_guard lock(*m_lock);
  const ssize_t n = libssh2_channel_write(m_channel, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (n < 0) return channel_error(static_cast<int>(n));
  // May be less than bytes.size(); the caller sends the rest.
  return static_cast<std::size_t>(n);
}

Result<std::size_t> SshDirectChannel::read(std::span<std::byte> bytes) {
  std::lock_guard lock(*m_lock);
  const ssize_t n = libssh2_channel_read(m_channel, reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (n < 0) return channel_error(static_cast<int>(n));
  // Zero is passed on as success, so the caller has to tell what an empty read means.
  return static_cast<std::size_t>(n);
}

Result<void> SshDirectChannel::send_eof() {
  std::lock_guard lock(*m_lock);
  const int rc = libssh2_channel_send_eof(m_channel);
  if (rc < 0) return channel_error(rc);
  return ok();
}

}  // namespace moor::ssh
