#pragma once

#include <cstdint>
#include <string_view>

#include "moor-core/base/error.h"

namespace moor {

// Why a text is not a URL. The texts of url_error_text are shown to users as
// the cause of a refused record value, so they are fixed.
enum class UrlError : std::uint8_t {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithOpaqueBase,
  Overflow,
};

// "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "relative URL without a base", "relative URL with a cannot-be-a-base base",
// "URLs more than 4 GB are not supported".
[[nodiscard]] std::string_view url_error_text(UrlError error);

// The error value of a failed parse: kind InvalidInput, the text above, and
// the UrlError as its CodeLibrary::Url code.
[[nodiscard]] Error make_url_error(UrlError error);

}  // namespace moor
