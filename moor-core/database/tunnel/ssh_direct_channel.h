#pragma once

#include <libssh2.h>

#include <memory>
#include <mutex>

#include "moor-core/database/tunnel/tunnel_channel.h"

namespace moor::database {

// The libssh2 error `code` of `session` as an error value: LIBSSH2_ERROR_EAGAIN
// becomes kind WouldBlock, every other code kind Ssh with the session's last
// error text and code() set to the code. Call with the session's lock held.
[[nodiscard]] Error ssh_channel_error(LIBSSH2_SESSION* session, int code);

// A direct TCP channel (LIBSSH2_CHANNEL from libssh2_channel_direct_tcpip_ex)
// on a session that the caller has switched to non-blocking mode. Every call
// holds `session_lock` for its length, since other channels may share the
// session. Owns the channel and frees it when dropped (waiting briefly for the
// close to go out); the session must outlive this object.
class SshDirectChannel final : public TunnelChannel {
 public:
  SshDirectChannel(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel, std::shared_ptr<std::mutex> session_lock);
  ~SshDirectChannel() override;
  SshDirectChannel(const SshDirectChannel&) = delete;
  SshDirectChannel& operator=(const SshDirectChannel&) = delete;

  [[nodiscard]] Result<std::size_t> write(std::span<const std::byte> bytes) override;
  [[nodiscard]] Result<std::size_t> read(std::span<std::byte> bytes) override;
  [[nodiscard]] Result<void> send_eof() override;

 private:
  LIBSSH2_SESSION* m_session;
  LIBSSH2_CHANNEL* m_channel;  // guarded by *m_lock
  std::shared_ptr<std::mutex> m_lock;
};

}  // namespace moor::database
