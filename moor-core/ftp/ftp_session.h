#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/clock.h"
#include "moor-core/base/mutex.h"
#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/cancel/socket_registration.h"
#include "moor-core/ftp/ftp_control.h"
#include "moor-core/ftp/ftp_tls.h"
#include "moor-core/net/socket_deadline_watchdog.h"
#include "moor-core/net/tcp_connect.h"
#include "moor-core/records/profile.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::ftp {

// Every control step after sign-in, and the sign-in itself, gets this long.
inline constexpr std::chrono::seconds kFtpStepLimit{30};

// The time limits of a session, chosen when it connects and kept by every
// session of the same source. Backups use the defaults; a test shortens
// them to meet a silent server without waiting half a minute.
struct FtpLimits {
  // The sign-in and every 30 s step after it.
  std::chrono::nanoseconds step = kFtpStepLimit;
};
// Read and write time-outs of control and data sockets.
inline constexpr std::chrono::seconds kFtpSocketTimeout{30};
// The longest wait for a data connection.
inline constexpr std::chrono::seconds kFtpDataConnectLimit{10};

// The cancellation registration and deadline watchdog of an open data
// connection; dropping it ends both.
struct FtpDataGuard {
  SocketRegistrationPtr registration;
  std::optional<SocketDeadlineWatchdog> watchdog;
};

// One signed-in control connection. Used by one thread at a time; the two
// slots are guarded by m_mutex because the data-connection rule reads the
// step deadline while a step runs. Dropping it closes the control socket and
// ends any data guard left in its slot (no QUIT is sent).
class FtpSession {
 public:
  FtpSession(FtpControl control, std::shared_ptr<const AddressList> addresses, SocketAddress peer,
             SocketRegistrationPtr registration, std::shared_ptr<const FtpTlsContext> tls, std::string host,
             FtpLimits limits);
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  [[nodiscard]] FtpControl& control() { return m_control; }
  // The server's addresses, shared with the transfer lanes (no new lookup).
  [[nodiscard]] const std::shared_ptr<const AddressList>& addresses() const { return m_addresses; }
  // The server end of the control connection; every data connection goes here.
  [[nodiscard]] const SocketAddress& peer() const { return m_peer; }
  // Set for FTPS: data connections are encrypted with it (PROT P).
  [[nodiscard]] const std::shared_ptr<const FtpTlsContext>& tls() const { return m_tls; }
  [[nodiscard]] const std::string& host() const { return m_host; }
  // The limits it was connected with.
  [[nodiscard]] const FtpLimits& limits() const { return m_limits; }

  [[nodiscard]] std::optional<MonotonicInstant> step_deadline() const;
  void set_step_deadline(std::optional<MonotonicInstant> deadline);
  // Replaces (and so ends) the guard of an earlier data connection.
  void store_data_guard(FtpDataGuard guard);
  [[nodiscard]] FtpDataGuard take_data_guard();

  // Shuts the control connection down in both directions, so the session
  // cannot be used after a listing read failed half-way.
  void shut_down();

 private:
  FtpControl m_control;
  std::shared_ptr<const AddressList> m_addresses;
  SocketAddress m_peer;
  SocketRegistrationPtr m_registration;
  std::shared_ptr<const FtpTlsContext> m_tls;
  std::string m_host;
  FtpLimits m_limits;
  mutable Mutex m_mutex;
  std::optional<MonotonicInstant> m_step_deadline GUARDED_BY(m_mutex);
  FtpDataGuard m_data_guard GUARDED_BY(m_mutex);
};

using FtpSessionPtr = std::unique_ptr<FtpSession>;

// Connects and signs in (check_ftp_settings, the password rule, TCP within
// 10 s over `addresses` when given, else a lookup of host, greeting 220,
// AUTH TLS + PBSZ 0 + PROT P for "ftps", USER/PASS, TYPE I), the sign-in
// steps within limits.step (30 s) of the TCP connection (a watchdog shuts the socket
// down). Failures: the settings and password texts; "Could not connect to
// the FTP server" around the connect error; "FTPS could not verify the TLS
// certificate or establish a secure connection" around a TLS failure; the CA
// file texts; "FTP/FTPS sign-in failed" around a refused or broken sign-in;
// the client's error for the greeting and TYPE. Cancelled through the
// thread's token (its sockets are registered). Calling thread only.
Result<FtpSessionPtr> connect_ftp(const SourceConfig& settings, const SecretBuffer& password,
                                  std::shared_ptr<const AddressList> addresses = nullptr, FtpLimits limits = {});

// The session's state for one step under a deadline (see run_ftp_step).
class FtpStepScope {
 public:
  static Result<FtpStepScope> begin(FtpSession& session, MonotonicInstant deadline);
  FtpStepScope(FtpStepScope&&) noexcept = default;
  FtpStepScope& operator=(FtpStepScope&&) = delete;
  ~FtpStepScope();

 private:
  FtpStepScope(FtpSession* session, SocketRegistrationPtr registration, SocketDeadlineWatchdog watchdog)
      : m_session(session), m_registration(std::move(registration)), m_watchdog(std::move(watchdog)) {}
  FtpSession* m_session;
  SocketRegistrationPtr m_registration;
  std::optional<SocketDeadlineWatchdog> m_watchdog;
};

// The retryable time-out of a step: Transport around TimedOut with `text`.
[[nodiscard]] Error ftp_step_timeout(const TextPair& text);

// Runs `step` (returning a Result) with the control socket registered with
// the thread's token and watched until `deadline` (the deadline also bounds
// the step's data connections). When the deadline has passed by the end,
// the step's own result is replaced by ftp_step_timeout(text). The errors of
// setting the step up are returned as they are.
template <class Step>
auto run_ftp_step(FtpSession& session, MonotonicInstant deadline, const TextPair& timeout_text, Step&& step)
    -> decltype(step()) {
  using R = decltype(step());
  std::optional<R> result;
  {
    Result<FtpStepScope> scope = FtpStepScope::begin(session, deadline);
    if (!scope) return R(std::move(scope).error());
    result.emplace(step());
  }
  if (monotonic_now() >= deadline) return R(ftp_step_timeout(timeout_text));
  return std::move(*result);
}

// A 30 s step (the session's limits.step) with "The FTP server response timed out".
template <class Step>
auto run_ftp_short_step(FtpSession& session, Step&& step) -> decltype(step()) {
  return run_ftp_step(session, monotonic_now() + session.limits().step, texts::kFtpServerResponseTimedOut,
                      std::forward<Step>(step));
}

// --- Commands of a signed-in session (inside a step) ----------------------

// PWD: the folder of a 257 reply ("\"/path\"" with doubled quotes undone).
Result<std::string> ftp_pwd(FtpSession& session);
// CWD (reply 200 or 250).
Result<void> ftp_cwd(FtpSession& session, std::string_view folder);
// SIZE (reply 213): the size in bytes.
Result<std::uint64_t> ftp_size(FtpSession& session, std::string_view path);
// MDTM (reply 213): the first run of 14 digits standing as a word, as UTC
// Unix seconds; a reply without one, or with an impossible date, fails.
Result<std::int64_t> ftp_mdtm(FtpSession& session, std::string_view path);
// The port of a PASV (227) reply; the address in it is never used.
Result<std::uint16_t> parse_pasv_port(std::string_view text);
// Parses MDTM digits "YYYYMMDDHHMMSS" (a fraction after them is ignored).
Result<std::int64_t> parse_mdtm_time(std::string_view reply_text);

// The passive data-connection rule: connects to the control peer's address
// with `port` within 10 s (less when the step deadline is nearer; TimedOut
// when none is left), sets 30 s socket time-outs, registers the socket with
// the thread's token and, with a step deadline, watches it; the guard goes
// into the session's slot. Cancelled: the I/O form.
Result<FtpStream> open_passive_data_connection(FtpSession& session, std::uint16_t port);

// PASV, the data connection, `command` (LIST, RETR ...) and its preliminary
// reply (125 or 150), then TLS on the data connection for FTPS. A 426 reply
// is wrapped in Transport (retryable).
Result<FtpStream> start_data_transfer(FtpSession& session, std::string_view command);
// Ends the data guard, closes the data stream, and reads the transfer reply
// (226 or 250; a 426 wrapped in Transport).
Result<void> finish_data_transfer(FtpSession& session, FtpStream& data, std::string_view command);

}  // namespace moor::ftp
