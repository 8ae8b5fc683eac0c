#pragma once

#include <libssh2.h>

#include <memory>
#include <mutex>

#include "moor-core/database/tunnel/tunnel_channel.h"
#include "moor-core/ssh/ssh_session.h"

namespace moor::database {

// A direct TCP channel (LIBSSH2_CHANNEL from libssh2_channel_direct_tcpip_ex)
// on a session that the caller has switched to non-blocking mode. Every call
// holds `session_lock` for its length, since other channels may share the
// session. LIBSSH2_ERROR_EAGAIN comes back as kind WouldBlock, every other
// libssh2 code as ssh::ssh_error makes it. Owns the channel and frees it when
// dropped (waiting briefly for the close to go out); holds the transport, so
// the session lives at least as long.
class SshDirectChannel final : public TunnelChannel {
 public:
  SshDirectChannel(ssh::SshTransportPtr transport, LIBSSH2_CHANNEL* channel, std::shared_ptr<std::mutex> session_lock);
  ~SshDirectChannel() override;
  SshDirectChannel(const SshDirectChannel&) = delete;
  SshDirectChannel& operator=(const SshDirectChannel&) = delete;

  [[nodiscard]] Result<std::size_t> write(std::span<const std::byte> bytes) override;
  [[nodiscard]] Result<std::size_t> read(std::span<std::byte> bytes) override;
  [[nodiscard]] Result<void> send_eof() override;

 private:
  [[nodiscard]] Error channel_error(int code) const;

  ssh::SshTransportPtr m_transport;
  LIBSSH2_CHANNEL* m_channel;  // guarded by *m_lock
  std::shared_ptr<std::mutex> m_lock;
};

}  // namespace moor::database
