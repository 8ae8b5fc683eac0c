/*
 * Looks a host name up with getaddrinfo and copies the IPv4 and IPv6 results into Asio endpoints
 * that carry the caller's port. The FTP entry point forwards to the same lookup.
 */
#include "moor-core/net/system_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace moor {

Result<AddressList> resolve_system_host(std::string_view host, std::uint16_t port) {
  // c_str() is read only up to the first NUL, so "a\0b" would otherwise be looked up as "a".
  if (host.find('\0') != std::string_view::npos) {
    return Error(ErrorKind::InvalidInput, "data provided contains a nul byte");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host);
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc == EAI_SYSTEM) return Error::from_errno(errno);
  if (rc != 0) {
    Error e(ErrorKind::Other, fmt::format("failed to lookup address information: {}", ::gai_strerror(rc)));
    e.set_library_code(CodeLibrary::Resolver, rc);
    return e;
  }
  // Frees the list on every way out, including an exception from emplace_back.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
  AddressList addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      sockaddr_in in{};
      std::memcpy(&in, a->ai_addr, sizeof in);
      boost::asio::ip::address_v4::bytes_type bytes;
      // Both sides hold the address in network byte order, so the bytes are copied without
      // swapping.
      std::memcpy(bytes.data(), &in.sin_addr, bytes.size());
      addresses.emplace_back(boost::asio::ip::address_v4(bytes), port);
    } else if (a->ai_family == AF_INET6) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, a->ai_addr, sizeof in6);
      boost::asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      // The scope id names the interface, without which a link-local address cannot be reached.
      addresses.emplace_back(boost::asio::ip::address_v6(bytes, in6.sin6_scope_id), port);
    }
  }
  return addresses;
}

Result<AddressList> resolve_ftp_host(std::string_view host, std::uint16_t port) {
  return resolve_system_host(host, port);
}

}  // namespace moor
