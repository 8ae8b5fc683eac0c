#pragma once

#include <cstddef>
#include <span>

#include "moor-core/base/result.h"

namespace moor::ssh {

// A channel that a relay drives from one thread (the SSH side of a database
// tunnel): its session is non-blocking, so a call that would have to wait
// fails with an error of kind WouldBlock instead (try the same call again
// later). Other failures are the SSH library's errors (kind Ssh) or I/O
// errors. The relay is the only caller while it runs; implementations guard
// a shared session themselves.
class TunnelChannel {
 public:
  virtual ~TunnelChannel() = default;

  // Sends some of `bytes`; returns how many were taken. A pending write must
  // be retried with the same bytes (the SSH library keeps a half-sent packet).
  [[nodiscard]] virtual Result<std::size_t> write(std::span<const std::byte> bytes) = 0;
  // Reads up to bytes.size(); 0 means the peer has sent end of data.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<std::byte> bytes) = 0;
  // Sends end of data: nothing more will be written.
  [[nodiscard]] virtual Result<void> send_eof() = 0;
};

}  // namespace moor::ssh
