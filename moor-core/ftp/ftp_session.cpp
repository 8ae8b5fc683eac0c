/*
 * Opens and signs in an FTP or FTPS control connection, then runs single commands and passive data
 * transfers over it. connect_ftp builds the session under one time limit; afterwards an
 * FtpStepScope puts a deadline on each step and records it in the session, where new data
 * connections read it. A transfer runs in a fixed order: start_data_transfer, use of the returned
 * stream, then finish_data_transfer, which collects the closing reply. The step deadline and the
 * guard of the open data connection are shared state behind the session's mutex.
 */
#include "moor-core/ftp/ftp_session.h"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <ctime>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/net/connect_host.h"
#include "moor-core/net/socket_error.h"
#include "moor-core/net/system_resolver.h"
#include "moor-core/retry/retry_policy.h"

namespace moor::ftp {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// Asks the connected socket which address it reached, because a host can have several and the data
// connections must go to the same one. getpeername takes the buffer capacity in `length` and
// writes back the real size, to which the address is then cut.
Result<SocketAddress> peer_address(int fd) {
  SocketAddress peer;
  socklen_t length = static_cast<socklen_t>(peer.capacity());
  if (::getpeername(fd, peer.data(), &length) != 0) return Error::from_errno(errno);
  peer.resize(length);
  return peer;
}

// `addresses` works both ways: a given list skips the name lookup, and a null pointer is filled
// with the addresses found, which connect_ftp then stores in the session.
Result<SocketFd> connect_tcp(const SourceConfig& settings, std::shared_ptr<const AddressList>& addresses) {
  if (addresses) {
    return connect_first_reachable(*addresses, monotonic_now() + kLookupAndConnectLimit);
  }
  ConnectedHost connected = TRY(connect_host(settings.host, settings.port, resolve_ftp_host));
  addresses = std::make_shared<const AddressList>(std::move(connected.addresses));
  return std::move(connected.socket);
}

// The order is fixed by the protocol. AUTH TLS goes out in plaintext, the handshake follows its
// 234 reply, and PBSZ must come before PROT. PROT P makes the server expect TLS on data
// connections too, which start_data_transfer provides.
Result<void> secure_control(FtpControl& control, const FtpTlsContext& tls, std::string_view host) {
  TRY(control.command("AUTH TLS", {234}));
  TRY(control.stream().start_tls(tls, host, nullptr));
  TRY(control.command("PBSZ 0", {200}));
  TRY(control.command("PROT P", {200}));
  return ok();
}

Result<void> sign_in(FtpControl& control, const SourceConfig& settings, const SecretBuffer& password) {
  // A 230 reply means that the server accepted the user name alone, so PASS is sent only after
  // 331.
  const FtpReply user = TRY(control.command("USER " + settings.username, {230, 331}));
  if (user.code == 331) TRY(control.secret_command("PASS", password, {230}));
  return ok();
}

bool is_426(const Error& error) { return error.code_of(CodeLibrary::FtpReply) == 426; }

// Reply 426 means that the server aborted the transfer when its connection broke, so it is classed
// as a transport error like a network failure. Other replies, such as 550 for a missing file, keep
// their own class.
Error mark_426(Error error) { return is_426(error) ? transport_error(std::move(error)) : std::move(error); }

}  // namespace

FtpSession::FtpSession(FtpControl control, std::shared_ptr<const AddressList> addresses, SocketAddress peer,
                       SocketRegistrationPtr registration, std::shared_ptr<const FtpTlsContext> tls, std::string host,
                       FtpLimits limits)
    : m_control(std::move(control)),
      m_addresses(std::move(addresses)),
      m_peer(std::move(peer)),
      m_registration(std::move(registration)),
      m_tls(std::move(tls)),
      m_host(std::move(host)),
      m_limits(limits) {}

std::optional<MonotonicInstant> FtpSession::step_deadline() const {
  MutexLock lock(m_mutex);
  return m_step_deadline;
}

void FtpSession::set_step_deadline(std::optional<MonotonicInstant> deadline) {
  MutexLock lock(m_mutex);
  m_step_deadline = deadline;
}

// Keeps the guard alive in the session while the caller holds only the data stream.
void FtpSession::store_data_guard(FtpDataGuard guard) {
  FtpDataGuard old;
  {
    MutexLock lock(m_mutex);
    old = std::exchange(m_data_guard, std::move(guard));
  }
  // `old` ends outside the lock: stopping a watchdog joins its thread.
}

// Leaves an empty guard behind, so a second call finds nothing to stop. The guard is returned, so
// its watchdog ends in the caller, after the lock is released.
FtpDataGuard FtpSession::take_data_guard() {
  MutexLock lock(m_mutex);
  return std::exchange(m_data_guard, FtpDataGuard{});
}

// Shutting down both directions wakes a thread blocked on the socket but leaves the descriptor
// open, so its number cannot be reused while others still hold it.
void FtpSession::shut_down() { ::shutdown(m_control.fd(), SHUT_RDWR); }

Result<FtpSessionPtr> connect_ftp(const SourceConfig& settings, const SecretBuffer& password,
                                  std::shared_ptr<const AddressList> addresses, FtpLimits limits) {
  TRY(check_ftp_settings(settings));
  TRY(check_ftp_password(password.view()));
  std::shared_ptr<const FtpTlsContext> tls;
  Result<SocketFd> connected = connect_tcp(settings, addresses);
  if (!connected) {
    // A cancelled connect is returned as it is, without the text that blames the server.
    if (is_cancelled_error(connected.error())) return std::move(connected).error();
    return connected.error().context(texts::kCouldNotConnectToFtpServer);
  }
  SocketFd socket = std::move(connected).value();
  const int fd = socket.get();
  // These timeouts bound one blocking read or write. A server that sends a byte now and then would
  // keep renewing them, so the watchdog below bounds the sign-in as a whole.
  TRY(set_socket_timeouts(fd, duration_cast<microseconds>(kFtpSocketTimeout),
                          duration_cast<microseconds>(kFtpSocketTimeout)));
  // The duplicate refers to the same connection but is closed separately, so the watchdog can own
  // it while `socket` moves into the control stream.
  SocketFd watched = TRY(duplicate_socket(fd));
  SocketDeadlineWatchdog sign_in_watch =
      TRY(start_socket_deadline_watchdog(std::move(watched), monotonic_now() + limits.step));
  SocketAddress peer = TRY(peer_address(fd));
  // Registered before the first read, so that a cancel can also interrupt the wait for the
  // greeting.
  SocketRegistrationPtr registration = TRY(register_cancel_socket(fd));
  FtpControl control{FtpStream(std::move(socket))};

  FtpReply greeting = TRY(control.read_reply());
  TRY(FtpControl::expect("greeting", std::move(greeting), {220}));
  // `tls` stays null for plain FTP, and that null later tells start_data_transfer to leave data
  // connections unencrypted.
  if (settings.kind == SourceKind::Ftps) {
    tls = TRY(ftp_tls_context(settings.ftp.ca_certificate));
    if (Result<void> secured = secure_control(control, *tls, settings.host); !secured) {
      return secured.error().context(texts::kFtpsCouldNotVerifyTlsCertificateOrEstablish);
    }
  }
  if (Result<void> signed_in = sign_in(control, settings, password); !signed_in) {
    return signed_in.error().context(texts::kFtpFtpsSignInFailed);
  }
  // Selects binary mode. In ASCII mode a server may convert line endings, which changes file
  // contents and sizes.
  TRY(control.command("TYPE I", {200}));
  { SocketDeadlineWatchdog stop = std::move(sign_in_watch); }
  // The block above has ended the sign-in watchdog. Left running, it would reach its deadline in
  // the middle of a later step and break a healthy session.
  return std::make_unique<FtpSession>(std::move(control), std::move(addresses), std::move(peer),
                                      std::move(registration), std::move(tls), settings.host, limits);
}

// --- Steps -----------------------------------------------------------------

Result<FtpStepScope> FtpStepScope::begin(FtpSession& session, MonotonicInstant deadline) {
  const int fd = session.control().fd();
  SocketFd for_registration = TRY(duplicate_socket(fd));
  SocketRegistrationPtr registration = TRY(register_cancel_socket(for_registration.get()));
  SocketFd watched = TRY(duplicate_socket(fd));
  SocketDeadlineWatchdog watchdog = TRY(start_socket_deadline_watchdog(std::move(watched), deadline));
  // Set last, so that a failure in the lines above leaves no deadline behind without a scope to
  // clear it.
  session.set_step_deadline(deadline);
  return FtpStepScope(&session, std::move(registration), std::move(watchdog));
}

FtpStepScope::~FtpStepScope() {
  // Without this reset, a later data connection would be measured against a deadline that has
  // passed. The null check covers a scope that holds no session.
  if (m_session != nullptr) m_session->set_step_deadline(std::nullopt);
}

Error ftp_step_timeout(const TextPair& text) { return transport_error(Error(ErrorKind::TimedOut, text.str())); }

// --- Commands --------------------------------------------------------------

Result<std::string> ftp_pwd(FtpSession& session) {
  // The folder stands between quotes, and a quote inside it is doubled: the reply text "/a""b"
  // gives /a"b. Anything after the closing quote is ignored; a reply without an opening or closing
  // quote is an error.
  const FtpReply reply = TRY(session.control().command("PWD", {257}));
  const std::string& text = reply.text;
  const std::size_t open = text.find('"');
  if (open == std::string::npos)
    return Error(ErrorKind::InvalidData, "The FTP server sent no folder in its PWD reply");
  std::string folder;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      folder += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      folder += '"';
      ++i;
    } else {
      return folder;
    }
  }
  return Error(ErrorKind::InvalidData, "The FTP server sent no folder in its PWD reply");
}

Result<void> ftp_cwd(FtpSession& session, std::string_view folder) {
  TRY(session.control().command("CWD " + std::string(folder), {200, 250}));
  return ok();
}

Result<std::uint64_t> ftp_size(FtpSession& session, std::string_view path) {
  const FtpReply reply = TRY(session.control().command("SIZE " + std::string(path), {213}));
  std::uint64_t size = 0;
  const char* begin = reply.text.data();
  const char* end = begin + reply.text.size();
  // Reads the leading digits only, so "16 bytes" gives 16. A leading space or sign leaves `next`
  // at the start and fails, as does a number beyond 64 bits.
  const auto [next, error] = std::from_chars(begin, end, size);
  if (error != std::errc{} || next == begin) {
    return Error(ErrorKind::InvalidData, "The FTP server sent an invalid SIZE reply");
  }
  return size;
}

// Looks for the first run of exactly 14 digits, YYYYMMDDhhmmss, and reads it as UTC:
// 19700102000000 gives 86400. A fraction after a dot is ignored.
Result<std::int64_t> parse_mdtm_time(std::string_view text) {
  // False beyond the end of the text, which lets the check after the fourteenth digit work when
  // the run ends the reply.
  auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (std::size_t start = 0; start + 14 <= text.size(); ++start) {
    // Starts only at the beginning of a run; otherwise the last 14 digits of a longer number would
    // be taken for a time.
    if (start > 0 && digit(start - 1)) continue;
    bool run = true;
    for (std::size_t i = start; i < start + 14 && run; ++i) run = digit(i);
    if (!run || digit(start + 14)) continue;
    auto number = [&](std::size_t at, std::size_t length) {
      int value = 0;
      for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
      return value;
    };
    std::tm tm{};
    tm.tm_year = number(start, 4) - 1900;
    tm.tm_mon = number(start + 4, 2) - 1;
    tm.tm_mday = number(start + 6, 2);
    tm.tm_hour = number(start + 8, 2);
    tm.tm_min = number(start + 10, 2);
    tm.tm_sec = number(start + 12, 2);
    // timegm rewrites its argument, so the values as sent are kept for comparison. A seconds value
    // of 60 is also carried into the next minute and therefore refused.
    const std::tm asked = tm;
    const std::int64_t seconds = timegm(&tm);
    // timegm normalises impossible dates (February 30th); a changed field means one.
    if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday ||
        tm.tm_hour != asked.tm_hour || tm.tm_min != asked.tm_min || tm.tm_sec != asked.tm_sec) {
      // Ends the search, so an impossible date gives the error below even if another run follows.
      break;
    }
    return seconds;
  }
  return Error(ErrorKind::InvalidData, "The FTP server sent an invalid MDTM reply");
}

Result<std::int64_t> ftp_mdtm(FtpSession& session, std::string_view path) {
  const FtpReply reply = TRY(session.control().command("MDTM " + std::string(path), {213}));
  return parse_mdtm_time(reply.text);
}

Result<std::uint16_t> parse_pasv_port(std::string_view text) {
  // "Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the last two numbers of the
  // first run of six comma-separated numbers.
  for (std::size_t start = 0; start < text.size(); ++start) {
    // Tries only the first digit of each number, so that the tail of 1234 is not read as 234.
    if (text[start] < '0' || text[start] > '9' || (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')) {
      continue;
    }
    std::array<unsigned, 6> numbers{};
    std::size_t at = start;
    bool good = true;
    for (std::size_t n = 0; n < 6 && good; ++n) {
      const auto [next, error] = std::from_chars(text.data() + at, text.data() + text.size(), numbers[n]);
      // Each number must fit one byte, including the four host numbers, which are checked but not
      // used.
      good = error == std::errc{} && numbers[n] <= 255;
      at = static_cast<std::size_t>(next - text.data());
      if (good && n < 5) {
        good = at < text.size() && text[at] == ',';
        ++at;
      }
    }
    // A reply ending in 4,1 gives 4 * 256 + 1 = 1025. With both numbers at most 255, the largest
    // result is 65535 and fits the return type.
    if (good) return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  }
  return Error(ErrorKind::InvalidData, "The FTP server sent an invalid PASV reply");
}

Result<FtpStream> open_passive_data_connection(FtpSession& session, std::uint16_t port) {
  // Copies the control peer's address and replaces only the port, so the reply cannot direct the
  // connection to another host.
  SocketAddress address = session.peer();
  address.port(port);
  if (current_token_is_cancelled()) return cancelled_io_error();
  std::chrono::nanoseconds limit = kFtpDataConnectLimit;
  const std::optional<MonotonicInstant> deadline = session.step_deadline();
  if (deadline) {
    const MonotonicInstant now = monotonic_now();
    if (*deadline <= now) return Error(ErrorKind::TimedOut, "No time left to open the FTP data connection");
    // The connect gets the smaller of its own limit and what remains of the step; with two seconds
    // left it may not take longer than two seconds.
    limit = std::min<std::chrono::nanoseconds>(limit, *deadline - now);
  }
  SocketFd socket = TRY(connect_with_timeout(address, limit));
  TRY(set_socket_timeouts(socket.get(), duration_cast<microseconds>(kFtpSocketTimeout),
                          duration_cast<microseconds>(kFtpSocketTimeout)));
  // Declared after `socket`, so on an early return the guard ends before the socket it watches is
  // closed.
  FtpDataGuard guard;
  guard.registration = TRY(register_cancel_socket(socket.get()));
  if (deadline) {
    SocketFd watched = TRY(duplicate_socket(socket.get()));
    guard.watchdog.emplace(TRY(start_socket_deadline_watchdog(std::move(watched), *deadline)));
  }
  session.store_data_guard(std::move(guard));
  return FtpStream(std::move(socket));
}

Result<FtpStream> start_data_transfer(FtpSession& session, std::string_view command) {
  FtpControl& control = session.control();
  const FtpReply pasv = TRY(control.command("PASV", {227}));
  const std::uint16_t port = TRY(parse_pasv_port(pasv.text));
  FtpStream data = TRY(open_passive_data_connection(session, port));
  // In passive mode the server waits for the client, so the data connection is opened before the
  // command that uses it.
  TRY(control.send(command));
  // Only the verb goes into reply errors: "RETR /a.txt" gives RETR. A command without a space is
  // used whole.
  const std::string_view verb = command.substr(0, command.find(' '));
  FtpReply first = TRY(control.read_reply());
  // 125 and 150 announce that data will follow; the final reply is left for finish_data_transfer
  // to read.
  Result<FtpReply> started = FtpControl::expect(verb, std::move(first), {125, 150});
  if (!started) {
    { FtpDataGuard ended = session.take_data_guard(); }
    return mark_426(std::move(started).error());
  }
  if (session.tls()) TRY(data.start_tls(*session.tls(), session.host(), &control.stream()));
  return data;
}

Result<void> finish_data_transfer(FtpSession& session, FtpStream& data, std::string_view command) {
  { FtpDataGuard ended = session.take_data_guard(); }
  // The close comes after the guard has ended and before the reply is read. In an upload the close
  // marks the end of the file, so waiting for the reply first could leave both sides waiting.
  data.close();
  const std::string_view verb = command.substr(0, command.find(' '));
  Result<FtpReply> reply = session.control().read_reply();
  if (!reply) return std::move(reply).error();
  Result<FtpReply> finished = FtpControl::expect(verb, std::move(reply).value(), {226, 250});
  // A server may also report an abort here, after data has already flowed, so 426 gets the same
  // treatment as at the start.
  if (!finished) return mark_426(std::move(finished).error());
  return ok();
}

}  // namespace moor::ftp
