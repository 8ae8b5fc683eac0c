/*
 * Ties the lifetime of libssh2's SFTP objects to C++ owners and turns failed calls into error
 * values. A handle shares ownership of its channel, and a channel of its transport, so teardown
 * runs from handle to channel to transport. Errors are read from state kept by the channel and
 * session, so they must be fetched before another call on the same session replaces them.
 */
#include "moor-core/sftp/sftp_channel.h"

#include <string>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::sftp {
namespace {

std::string_view status_name(unsigned long status) {
  switch (status) {
    case LIBSSH2_FX_EOF: return "end of file";
    case LIBSSH2_FX_NO_SUCH_FILE: return "no such file";
    case LIBSSH2_FX_PERMISSION_DENIED: return "permission denied";
    case LIBSSH2_FX_FAILURE: return "failure";
    case LIBSSH2_FX_BAD_MESSAGE: return "bad message";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "operation unsupported";
    case LIBSSH2_FX_NO_SUCH_PATH: return "no such path";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "not a directory";
    default: return "error";
  }
}

}  // namespace

// The body runs before the members are destroyed, so the transport is still there for the
// shutdown.
SftpChannel::~SftpChannel() { libssh2_sftp_shutdown(m_sftp); }

SftpHandle& SftpHandle::operator=(SftpHandle&& other) noexcept {
  if (this != &other) {
    reset();
    m_channel = std::move(other.m_channel);
    m_handle = other.m_handle;
    other.m_handle = nullptr;
  }
  return *this;
}

// The handle is closed before the channel reference goes, since that may be the last one and would
// shut down the subsystem under an open handle. A second call does nothing.
void SftpHandle::reset() {
  if (m_handle != nullptr) libssh2_sftp_close_handle(m_handle);
  m_handle = nullptr;
  m_channel.reset();
}

Error sftp_error(const SftpChannel& channel, int code) {
  // After a cancel, even a status reply goes to ssh_error, so a Stop is not reported as a server
  // failure.
  if (code == LIBSSH2_ERROR_SFTP_PROTOCOL && !current_token_is_cancelled()) {
    const unsigned long status = libssh2_sftp_last_error(channel.raw());
    Error error(ErrorKind::Sftp,
                "SFTP status " + std::to_string(status) + " (" + std::string(status_name(status)) + ")");
    error.set_library_code(CodeLibrary::Sftp, static_cast<long>(status));
    return error;
  }
  return ssh::ssh_error(channel.session(), code);
}

Error sftp_last_error(const SftpChannel& channel) {
  const int code = libssh2_session_last_errno(channel.session());
  // A last code of 0 names no session error, so the SFTP status is reported instead.
  return sftp_error(channel, code == 0 ? LIBSSH2_ERROR_SFTP_PROTOCOL : code);
}

Result<SftpChannelPtr> open_sftp_channel(const ssh::SshSession& session) {
  LIBSSH2_SFTP* sftp = libssh2_sftp_init(session.raw());
  if (sftp == nullptr) {
    Error cause = ssh::ssh_error(session.raw(), libssh2_session_last_errno(session.raw()));
    if (is_cancelled_error(cause)) return cause;
    return cause.context(texts::kSshSignInSucceededButSftpSubsystemCould);
  }
  return std::make_shared<SftpChannel>(session.transport(), sftp);
}

}  // namespace moor::sftp
