#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/ssh/ssh_session.h"

namespace moor::sftp {

// The SFTP subsystem opened on a signed-in session. Keeps the session's
// transport alive; dropping it shuts the subsystem down (at once when the
// transport was shut down before). Held by shared reference, so an open
// remote file keeps its channel and session. One thread at a time.
class SftpChannel {
 public:
  SftpChannel(ssh::SshTransportPtr transport, LIBSSH2_SFTP* sftp) : m_transport(std::move(transport)), m_sftp(sftp) {}
  ~SftpChannel();
  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;

  [[nodiscard]] LIBSSH2_SFTP* raw() const { return m_sftp; }
  [[nodiscard]] LIBSSH2_SESSION* session() const { return m_transport->session; }

 private:
  ssh::SshTransportPtr m_transport;
  LIBSSH2_SFTP* m_sftp;
};
using SftpChannelPtr = std::shared_ptr<SftpChannel>;

// An open remote file or folder; closed (libssh2_sftp_close_handle) when
// dropped. Keeps its channel alive. Move-only; one thread at a time.
class SftpHandle {
 public:
  SftpHandle() = default;
  SftpHandle(SftpChannelPtr channel, LIBSSH2_SFTP_HANDLE* handle) : m_channel(std::move(channel)), m_handle(handle) {}
  SftpHandle(SftpHandle&& other) noexcept : m_channel(std::move(other.m_channel)), m_handle(other.m_handle) {
    other.m_handle = nullptr;
  }
  SftpHandle& operator=(SftpHandle&& other) noexcept;
  SftpHandle(const SftpHandle&) = delete;
  SftpHandle& operator=(const SftpHandle&) = delete;
  ~SftpHandle() { reset(); }

  [[nodiscard]] LIBSSH2_SFTP_HANDLE* raw() const { return m_handle; }
  [[nodiscard]] const SftpChannelPtr& channel() const { return m_channel; }
  void reset();

 private:
  SftpChannelPtr m_channel;
  LIBSSH2_SFTP_HANDLE* m_handle = nullptr;
};

// The one place where the codes of an SFTP call become error values: an SFTP
// status reply (LIBSSH2_ERROR_SFTP_PROTOCOL) is kind Sftp with the status
// number as its CodeLibrary::Sftp code and never retried; every other code goes through
// ssh::ssh_error (Cancelled when the thread's token is cancelled; kind Ssh
// with the libssh2 code otherwise).
[[nodiscard]] Error sftp_error(const SftpChannel& channel, int code);
// The error of a call that returned no handle: the session's last code.
[[nodiscard]] Error sftp_last_error(const SftpChannel& channel);

// Opens the SFTP subsystem: "SSH sign-in succeeded, but the SFTP subsystem
// could not be opened" around the libssh2 error.
[[nodiscard]] Result<SftpChannelPtr> open_sftp_channel(const ssh::SshSession& session);

}  // namespace moor::sftp
