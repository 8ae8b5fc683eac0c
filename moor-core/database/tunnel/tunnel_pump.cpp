/*
 * Relays bytes both ways between a client socket and an SSH channel on one thread, by polling. A
 * pass tries one upstream and one downstream step, and neither may block, or a stalled side would
 * hold up the other. Each direction has its own buffer, refilled only once drained, and its own
 * end flag, so one can finish while the other keeps flowing. A pass without progress sleeps
 * briefly.
 */
#include "moor-core/database/tunnel/tunnel_pump.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace moor::database {
namespace {

constexpr TextPair kWriteZero{"запись не приняла ни одного байта", "a write accepted no bytes"};
constexpr auto kIdleSleep = std::chrono::milliseconds(2);

// Bytes taken from one side and not yet given to the other: [start, end).
struct PumpBuffer {
  std::array<std::byte, kTunnelBufferSize> data;
  std::size_t start = 0;
  std::size_t end = 0;

  [[nodiscard]] bool empty() const { return start == end; }
  // Spans the whole array whatever start and end say, so it may be used only when the buffer is
  // empty; otherwise pending bytes are overwritten.
  [[nodiscard]] std::span<std::byte> free_space() { return {data.data(), data.size()}; }
  [[nodiscard]] std::span<const std::byte> pending() const { return {data.data() + start, end - start}; }
  void filled(std::size_t n) {
    start = 0;
    end = n;
  }
};

Result<void> prepare_client(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Error::from_errno(errno);
  // Without this, small writes to the client could be held back while earlier data awaits
  // acknowledgement.
  const int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return Error::from_errno(errno);
  return ok();
}

bool socket_must_wait(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

bool channel_must_wait(const Error& error) {
  return error.kind() == ErrorKind::WouldBlock || error.kind() == ErrorKind::Interrupted;
}

Error write_zero() { return Error(ErrorKind::WriteZero, kWriteZero.str()); }

// One pass of client → channel. Sets `moved` when bytes moved or the client ended.
Result<void> pump_upstream(int fd, ssh::TunnelChannel& channel, PumpBuffer& up, bool& client_ended, bool& moved) {
  if (up.empty()) {
    const ssize_t n = ::recv(fd, up.free_space().data(), up.free_space().size(), 0);
    if (n == 0) {
      client_ended = true;
      moved = true;
      return ok();
    }
    if (n < 0) {
      if (!socket_must_wait(errno)) return Error::from_errno(errno);
    } else {
      up.filled(static_cast<std::size_t>(n));
      moved = true;
    }
  }
  // Not an else: bytes just received go out in the same pass. After a would-block the same pending
  // bytes are offered again, as libssh2 expects of a repeated write.
  if (!up.empty()) {
    Result<std::size_t> written = channel.write(up.pending());
    if (!written) {
      if (!channel_must_wait(written.error())) return std::move(written).error();
    } else if (*written == 0) {
      return write_zero();
    } else {
      // A partial write keeps the rest: 1000 of 32768 bytes taken leaves start at 1000 and 31768
      // pending, with no recv until those are gone.
      up.start += *written;
      moved = true;
    }
  }
  return ok();
}

// One pass of channel → client. Sets `moved` when bytes moved or the channel ended.
Result<void> pump_downstream(int fd, ssh::TunnelChannel& channel, PumpBuffer& down, bool& channel_ended,
                             bool& moved) {
  if (down.empty()) {
    Result<std::size_t> got = channel.read(down.free_space());
    if (!got) {
      if (!channel_must_wait(got.error())) return std::move(got).error();
    } else if (*got == 0) {
      channel_ended = true;
      moved = true;
      // Reached only with the down buffer empty, so the socket has accepted every byte read from
      // the channel before its sending side is shut.
      if (::shutdown(fd, SHUT_WR) != 0) return Error::from_errno(errno);
      return ok();
    } else {
      down.filled(*got);
      moved = true;
    }
  }
  if (!down.empty()) {
    const std::span<const std::byte> pending = down.pending();
    const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
    if (n == 0) return write_zero();
    if (n < 0) {
      if (!socket_must_wait(errno)) return Error::from_errno(errno);
    } else {
      down.start += static_cast<std::size_t>(n);
      moved = true;
    }
  }
  return ok();
}

}  // namespace

Result<void> forward_tunnel_client(platform::FileHandle client, ssh::TunnelChannel& channel,
                                   const std::atomic<bool>& stop) {
  const int fd = client.fd();
  TRY(prepare_client(fd));
  // Allocated once per run: no allocation per pass.
  auto up = std::make_unique<PumpBuffer>();
  auto down = std::make_unique<PumpBuffer>();
  bool client_ended = false;
  bool channel_ended = false;
  bool eof_sent = false;
  for (;;) {
    // A stop drops whatever is still buffered and counts as success.
    if (stop.load(std::memory_order_acquire)) return ok();
    bool moved = false;
    // Skipped after the end: recv would return 0 again, set moved and keep the loop from sleeping.
    if (!client_ended) TRY(pump_upstream(fd, channel, *up, client_ended, moved));
    if (!channel_ended) TRY(pump_downstream(fd, channel, *down, channel_ended, moved));
    if (client_ended && channel_ended) return ok();
    // client_ended is set only with the up buffer empty, so end of data follows the last byte. A
    // would-block leaves eof_sent false, and the call is repeated on the next pass.
    if (client_ended && !eof_sent) {
      Result<void> sent = channel.send_eof();
      if (sent) {
        eof_sent = true;
      } else if (!channel_must_wait(sent.error())) {
        return std::move(sent).error();
      }
    }
    if (!moved) std::this_thread::sleep_for(kIdleSleep);
  }
}

}  // namespace moor::database
