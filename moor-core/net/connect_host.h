#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/net/socket_fd.h"
#include "moor-core/net/tcp_connect.h"

namespace moor {

// Turns (host name, port) into addresses. Called on a lookup thread, so it
// must not rely on the caller's thread-locals (token, language); it may block.
using Resolver = std::function<Result<AddressList>(std::string_view host, std::uint16_t port)>;

// The whole time that connect_host may take, lookup included.
inline constexpr std::chrono::seconds kLookupAndConnectLimit{10};
// At most this many lookups run at once in the whole process.
inline constexpr unsigned kMaxLookupsInFlight = 4;

struct ConnectedHost {
  SocketFd socket;        // connected, blocking
  AddressList addresses;  // all addresses of the host, for later connects
};

// Resolves `host` and connects to one of its addresses, all within 10 s.
// An IPv4 or IPv6 literal is used as it stands; a name is resolved by
// `resolver` on a short-lived "quillmoor-dns" thread, never more than four
// of them at a time. The calling thread waits in slices of 25 ms, testing its
// current token before each. Fails with: Cancelled; lookup_timeout_error()
// when four lookups are already running or the time is used up (a late
// answer is dropped; the lookup thread ends on its own); the resolver's own
// error, unwrapped; "channel is empty and sending half is closed" when the
// lookup ended without an answer; the error of starting the thread; or what
// connect_first_reachable fails with. Any thread.
[[nodiscard]] Result<ConnectedHost> connect_host(std::string_view host, std::uint16_t port, const Resolver& resolver);

// connect_host with the whole budget ending at `deadline` instead of 10 s
// from now.
[[nodiscard]] Result<ConnectedHost> connect_host_until(std::string_view host, std::uint16_t port,
                                                       const Resolver& resolver, MonotonicInstant deadline);

// The number of lookup threads still running (for tests and diagnostics).
[[nodiscard]] unsigned lookups_in_flight();

}  // namespace moor
