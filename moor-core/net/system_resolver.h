#pragma once

#include <cstdint>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/net/tcp_connect.h"

namespace moor {

// The system's name lookup (getaddrinfo) for stream sockets: the IPv4 and
// IPv6 addresses of `host` with `port`, in the system's order, other families
// skipped. Fails with InvalidInput for a host containing NUL; with the errno
// error for EAI_SYSTEM; otherwise with kind Other, the resolver's message and
// the EAI_* value as CodeLibrary::Resolver code. Not wrapped as Transport. Blocks without limit:
// run it through connect_host. Any thread.
[[nodiscard]] Result<AddressList> resolve_system_host(std::string_view host, std::uint16_t port);

// The resolver that the FTP connection hands to connect_host; the system
// lookup above.
[[nodiscard]] Result<AddressList> resolve_ftp_host(std::string_view host, std::uint16_t port);

}  // namespace moor
