#pragma once

#include <atomic>

#include "moor-core/base/result.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/ssh/tunnel_channel.h"

namespace moor::database {

// Size of each of the pump's two buffers (client → channel, channel → client).
inline constexpr std::size_t kTunnelBufferSize = 32 * 1024;

// Copies bytes between the accepted client socket of a tunnel (the local dump
// utility's connection) and the SSH channel, in both directions, on the
// calling thread (the tunnel's worker), until both directions have ended or
// `stop` is set.
// - The client closing its sending side sends end of data on the channel;
//   what the server still sends keeps flowing to the client.
// - The channel's end of data shuts the client's sending side down; what the
//   client still sends keeps flowing to the server.
// - `stop` is read at the top of every pass: once set, the pump returns within
//   one pass (a pass without progress sleeps 2 ms).
// Returns success when both directions ended or `stop` was set; otherwise the
// first error: the socket's system error, the channel's error (kind Ssh or an
// I/O kind), or kind WriteZero when a write took no bytes. Would-block and
// interrupted calls are retried on the next pass. No time limit of its own.
// The client socket is owned by the pump and closed on every way out; the
// channel is borrowed for the call.
[[nodiscard]] Result<void> forward_tunnel_client(platform::FileHandle client, ssh::TunnelChannel& channel,
                                                 const std::atomic<bool>& stop);

}  // namespace moor::database
