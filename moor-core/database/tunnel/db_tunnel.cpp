/*
 * Gives a local utility a loopback port whose single connection is relayed through an SSH channel
 * to the database. open_db_tunnel builds the session, channel and listener on the calling thread,
 * then DbTunnel::start hands them to a worker thread, which waits for the client and relays it.
 * The two sides meet in a stop flag, set by stop(), and an outcome, written by the worker and read
 * after the join. finish_db_tunnel stops the worker first and then merges its outcome with the
 * run's.
 */
#include "moor-core/database/tunnel/db_tunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/database/database_ssh.h"
#include "moor-core/database/tunnel/tunnel_pump.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/ssh/ssh_direct_channel.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {
namespace {

constexpr auto kTunnelSessionTimeout = std::chrono::milliseconds(10000);
constexpr auto kAcceptPause = std::chrono::milliseconds(2);

Error tunnel_not_opened(Error cause) {
  if (is_cancelled_error(cause)) return cause;
  return Error(texts::kCouldNotOpenSshTunnelToPostgreSQLCheck).set_cause(std::move(cause));
}

// The loopback listener: 127.0.0.1, a port the system picks, backlog 1.
Result<platform::FileHandle> listen_on_loopback() {
  platform::FileHandle listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd() < 0) return Error::from_errno(errno);
  // The zeroed address leaves the port at 0, which asks the kernel for a free one; bound_port
  // reads back which it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd(), 1) != 0) {
    return Error::from_errno(errno);
  }
  return listener;
}

Result<std::uint16_t> bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return Error::from_errno(errno);
  return ntohs(addr.sin_port);
}

Result<void> set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Error::from_errno(errno);
  return ok();
}

// What the worker owns from its start: the session, the channel on it and
// the listener. The channel goes before the session.
struct TunnelParts {
  // Members are destroyed in reverse order of declaration, so moving the session below the channel
  // would destroy it before the channel opened on it.
  ssh::SshSession session;
  std::unique_ptr<ssh::SshDirectChannel> channel;
  platform::FileHandle listener;
};

// The worker's body: polls the listener every 2 ms until the first
// connection (then closes the listener, so a second one is refused) and
// relays that one connection; a set stop flag ends it with success.
Result<void> accept_tunnel_client(TunnelParts& parts, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return ok();
    const int client = ::accept4(parts.listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      parts.listener = platform::FileHandle();
      return forward_tunnel_client(platform::FileHandle(client), *parts.channel, stop);
    }
    // An empty queue or an interrupted call means try again; another errno ends the worker and
    // becomes the tunnel's outcome.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Error::from_errno(errno);
    std::this_thread::sleep_for(kAcceptPause);
  }
}

}  // namespace

Error ssh_tunnel_worker_error() { return Error(texts::kSshTunnelWorkerFailed); }

Result<std::unique_ptr<DbTunnel>> DbTunnel::start(TunnelWorkerBody body, std::uint16_t port) {
  auto shared = std::make_shared<Shared>();
  std::unique_ptr<DbTunnel> tunnel(new DbTunnel(shared, port));
  // Read here because inside the lambda it would be the worker's language, not the caller's.
  const UiLanguage language = current_ui_language();
  try {
    tunnel->m_worker = std::thread([shared, language, body = std::move(body)]() mutable {
      UiLanguageScope scope(language);
      set_thread_name(kDbTunnelThreadName);
      try {
        Result<void> outcome = body(shared->stop);
        body = nullptr;  // what the body owns is released before the tunnel reports its end
        shared->outcome = std::move(outcome);
      } catch (...) {
        shared->outcome.reset();  // read as the abnormal end
      }
    });
  } catch (const std::system_error& e) {
    return Error(texts::kSshTunnelWorkerFailed).set_cause(Error::from_errno(e.code().value()));
  }
  return tunnel;
}

DbTunnel::~DbTunnel() { (void)stop(); }

Result<void> DbTunnel::stop() {
  if (!m_worker.joinable()) return ok();
  m_shared->stop.store(true, std::memory_order_release);
  // The join orders the worker's write of the outcome before the read below, so the outcome needs
  // no lock.
  m_worker.join();
  if (!m_shared->outcome) return ssh_tunnel_worker_error();
  return std::exchange(m_shared->outcome, ok()).value();
}

Result<void> DbTunnel::finish(Result<void> run_outcome) { return finish_db_tunnel(*this, std::move(run_outcome)); }

Result<void> finish_db_tunnel(DbTunnel& tunnel, Result<void> run_outcome) {
  std::optional<Error> tunnel_error;
  // The worker is joined before the cancellation check, so even a cancelled run leaves no thread
  // behind.
  if (Result<void> stopped = tunnel.stop(); !stopped) {
    tunnel_error = Error(texts::kSshTunnelStoppedTransferringData).set_cause(std::move(stopped).error());
  }
  TRY(check_cancelled());
  if (run_outcome) {
    if (tunnel_error) return std::move(*tunnel_error);
    return ok();
  }
  if (!tunnel_error) return run_outcome;
  // The run's chain is flattened into the text because the cause is taken by the tunnel error: a
  // run error A caused by B reads "A: B".
  return Error(run_outcome.error().chain_text(": ")).set_cause(std::move(*tunnel_error));
}

Result<std::unique_ptr<DbTunnel>> open_db_tunnel(const DatabaseConfig& config, const SshConfig& ssh,
                                                 std::string_view ssh_secret) {
  TunnelParts parts{TRY(open_database_ssh(ssh, ssh_secret)), nullptr, {}};
  parts.session.set_timeout(kTunnelSessionTimeout);
  Result<std::unique_ptr<ssh::SshDirectChannel>> channel =
      ssh::SshDirectChannel::open(parts.session, config.host, config.port);
  if (!channel) return tunnel_not_opened(std::move(channel).error());
  parts.channel = std::move(*channel);
  Result<platform::FileHandle> listener = listen_on_loopback();
  if (!listener) return tunnel_not_opened(std::move(listener).error());
  parts.listener = std::move(*listener);
  // Read before the worker starts, since the worker closes the listener on the first connection.
  const std::uint16_t port = TRY(bound_port(parts.listener.fd()));
  // Without this accept4 would block and the worker would not get back to its stop flag, so stop()
  // would hang in the join.
  TRY(set_non_blocking(parts.listener.fd()));
  // std::function needs a copyable callable, and the unique_ptr makes TunnelParts move-only, so
  // the parts sit behind a shared_ptr.
  auto owned = std::make_shared<TunnelParts>(std::move(parts));
  return DbTunnel::start(
      [owned](const std::atomic<bool>& stop) mutable {
        Result<void> relayed = accept_tunnel_client(*owned, stop);
        owned.reset();
        return relayed;
      },
      port);
}

TunnelOpener ssh_tunnel_opener() {
  return [](const DatabaseConfig& config, const TunnelSettings& tunnel) -> Result<std::unique_ptr<LocalTunnel>> {
    if (tunnel.ssh == nullptr) return Error(texts::kUnknownDatabaseConnectionMethod);
    return std::unique_ptr<LocalTunnel>(TRY(open_db_tunnel(config, *tunnel.ssh, tunnel.secret)));
  };
}

}  // namespace moor::database
