#pragma once

#include <libssh2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "moor-core/ssh/ssh_session.h"
#include "moor-core/ssh/tunnel_channel.h"

namespace moor::ssh {

// A direct TCP channel (LIBSSH2_CHANNEL from libssh2_channel_direct_tcpip_ex)
// on a session in non-blocking mode. Every call holds `session_lock` for its
// length, since other channels may share the session. LIBSSH2_ERROR_EAGAIN
// comes back as kind WouldBlock, every other libssh2 code as ssh_error makes
// it. Owns the channel and frees it when dropped (waiting briefly for the
// close to go out); holds the transport, so the session lives at least as
// long.
class SshDirectChannel final : public TunnelChannel {
 public:
  // Asks the server of `session` (signed in, blocking mode) for a TCP
  // connection to `host`:`port` as the server reaches them, said to come from
  // 127.0.0.1:22, then switches the session to non-blocking mode for the
  // channel's calls. The channel gets a lock of its own. Failure: the SSH
  // error (ssh_error: Cancelled when the thread's token was cancelled), the
  // session unchanged. Blocking; calling thread.
  [[nodiscard]] static Result<std::unique_ptr<SshDirectChannel>> open(const SshSession& session,
                                                                      const std::string& host, std::uint16_t port);

  SshDirectChannel(SshTransportPtr transport, LIBSSH2_CHANNEL* channel, std::shared_ptr<std::mutex> session_lock);
  ~SshDirectChannel() override;
  SshDirectChannel(const SshDirectChannel&) = delete;
  SshDirectChannel& operator=(const SshDirectChannel&) = delete;

  [[nodiscard]] Result<std::size_t> write(std::span<const std::byte> bytes) override;
  [[nodiscard]] Result<std::size_t> read(std::span<std::byte> bytes) override;
  [[nodiscard]] Result<void> send_eof() override;

 private:
  [[nodiscard]] Error channel_error(int code) const;

  SshTransportPtr m_transport;
  LIBSSH2_CHANNEL* m_channel;  // guarded by *m_lock
  std::shared_ptr<std::mutex> m_lock;
};

}  // namespace moor::ssh
