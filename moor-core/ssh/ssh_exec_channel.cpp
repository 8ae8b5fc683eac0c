/*
 * Runs one command over an SSH session. After open, input goes through write_all and send_eof,
 * output is read per stream until at_eof, and wait_closed comes before the exit status or signal
 * is asked for. Closing, also done by the destructor, limits its wait so that a command still
 * running cannot hold the caller.
 */
#include "moor-core/ssh/ssh_exec_channel.h"

#include <chrono>
#include <thread>
#include <utility>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ssh {
namespace {

constexpr auto kCloseWait = std::chrono::seconds(2);
constexpr TextPair kWriteZero{"запись не приняла ни одного байта", "a write accepted no bytes"};

// A cancellation is returned unwrapped, so callers see it as such; any other error stays reachable
// as the cause.
Error around(const TextPair& text, Error cause) {
  if (is_cancelled_error(cause)) return cause;
  return Error(text).set_cause(std::move(cause));
}

}  // namespace

Error SshExecChannel::error(int code) const { return ssh_channel_error(m_transport->session, code); }

Result<SshExecChannel> SshExecChannel::open(const SshSession& session, const std::string& command) {
  LIBSSH2_SESSION* raw = session.raw();
  if (raw == nullptr) return Error(ErrorKind::NotConnected, "The SSH session is closed");
  LIBSSH2_CHANNEL* channel = libssh2_channel_open_session(raw);
  if (channel == nullptr) {
    return around(texts::kSshServerDoesNotAllowCommandExecution, ssh_error(raw, libssh2_session_last_errno(raw)));
  }
  // Wrapped before the startup request, so a failed start frees the channel through the
  // destructor.
  SshExecChannel exec(session.transport(), channel);
  const int rc =
      libssh2_channel_process_startup(channel, "exec", 4, command.data(), static_cast<unsigned int>(command.size()));
  // The error is built before exec is destroyed, whose close makes further libssh2 calls on the
  // session.
  if (rc != 0) return around(texts::kCouldNotStartDumpUtilityOverSsh, exec.error(rc));
  return exec;
}

// The source is left with a null channel, which makes its close() a no-op, so the channel is freed
// once.
SshExecChannel::SshExecChannel(SshExecChannel&& other) noexcept
    : m_transport(std::move(other.m_transport)), m_channel(std::exchange(other.m_channel, nullptr)) {}

SshExecChannel::~SshExecChannel() { close(); }

// Repeats until everything is accepted: if 4 of 10 bytes go out, the next round offers the
// remaining 6. Empty input succeeds without a call.
Result<void> SshExecChannel::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = libssh2_channel_write(m_channel, bytes.data(), bytes.size());
    // Nothing was taken, so the same bytes are offered again at once.
    if (n == LIBSSH2_ERROR_EAGAIN) continue;
    if (n < 0) return error(static_cast<int>(n));
    // Without this, a write that accepts nothing would repeat forever.
    if (n == 0) return Error(ErrorKind::WriteZero, kWriteZero.str());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Result<void> SshExecChannel::send_eof() {
  const int rc = libssh2_channel_send_eof(m_channel);
  if (rc < 0) return error(rc);
  return ok();
}

Result<std::size_t> SshExecChannel::read(RemoteStream stream, std::span<char> bytes) {
  // The enum's numeric value is passed as the libssh2 stream id.
  const ssize_t n = libssh2_channel_read_ex(m_channel, static_cast<int>(stream), bytes.data(), bytes.size());
  if (n < 0) return error(static_cast<int>(n));
  return static_cast<std::size_t>(n);
}

// A negative error code also counts as not at the end.
bool SshExecChannel::at_eof() const { return libssh2_channel_eof(m_channel) == 1; }

Result<void> SshExecChannel::wait_closed() {
  // libssh2 expects the remote end-of-file to have been received before this call.
  const int rc = libssh2_channel_wait_closed(m_channel);
  if (rc < 0) return error(rc);
  return ok();
}

// libssh2 reports 0 also when no status has arrived, so 0 alone does not prove success;
// exit_signal covers a command ended by a signal.
int SshExecChannel::exit_status() const { return libssh2_channel_get_exit_status(m_channel); }

Result<std::optional<std::string>> SshExecChannel::exit_signal() const {
  char* name = nullptr;
  size_t length = 0;
  const int rc = libssh2_channel_get_exit_signal(m_channel, &name, &length, nullptr, nullptr, nullptr, nullptr);
  if (rc < 0) return error(rc);
  if (name == nullptr) return std::optional<std::string>();
  std::string signal(name, length);
  // libssh2 allocated the name, so it is released through the session's allocator once copied.
  libssh2_free(m_transport->session, name);
  return std::optional<std::string>(std::move(signal));
}

void SshExecChannel::close() {
  if (m_channel == nullptr) return;
  // A command that still runs (a dump past its time or size limit) may keep
  // the server from answering the close for as long as it runs: the close
  // goes out without waiting, and the free waits briefly for the answer.
  LIBSSH2_SESSION* session = m_transport->session;
  // Remembered because the session belongs to others too and must get back the mode it had.
  const int was_blocking = libssh2_session_get_blocking(session);
  libssh2_session_set_blocking(session, 0);
  (void)libssh2_channel_close(m_channel);
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  // The free is tried at least once, and the clock is consulted only after EAGAIN.
  while (libssh2_channel_free(m_channel) == LIBSSH2_ERROR_EAGAIN && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A channel whose close was not answered in time is freed with the session.
  m_channel = nullptr;
  libssh2_session_set_blocking(session, was_blocking);
}

// Keeps a bare session pointer, so the scope must end before the session does.
NonBlockingScope::NonBlockingScope(const SshSession& session) : m_session(session.raw()) {
  libssh2_session_set_blocking(m_session, 0);
}

// Sets blocking mode whatever the mode was before, unlike close(): the end of a nested scope makes
// the session block for the outer one too.
NonBlockingScope::~NonBlockingScope() { libssh2_session_set_blocking(m_session, 1); }

}  // namespace moor::ssh
