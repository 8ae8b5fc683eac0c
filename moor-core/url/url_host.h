#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/url/url_error.h"

namespace moor {

// The kinds of a URL's host. None: the URL has no authority at all ("mailto:x",
// "sc:/p"); Empty: an authority with an empty host ("file:///p", "sc://").
enum class HostKind : std::uint8_t { None, Empty, Domain, Ipv4, Ipv6, Opaque };

namespace url {

// The host parser of the URL Standard. Appends the host's serialisation to
// `out` (IPv6 with its brackets) and returns its kind; on failure returns the
// error and leaves `out` as it was. `special` selects domain processing (IDNA,
// IPv4) over an opaque host. `input` is the host text before percent-decoding.
// Any thread (the IDNA data is shared read-only).
struct HostResult {
  std::optional<UrlError> error;
  HostKind kind = HostKind::None;
};
[[nodiscard]] HostResult parse_host(std::string_view input, bool special, std::string& out);

// IPv4 and IPv6 parsers, exposed for tests and for callers that compare
// addresses. Nothing on failure.
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv4(std::uint32_t address, std::string& out);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);

// Domain to ASCII with the URL Standard's flags (not strict): the ASCII form of
// a domain given as UTF-8, or nothing when IDNA processing fails or gives an
// empty domain.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace url
}  // namespace moor
