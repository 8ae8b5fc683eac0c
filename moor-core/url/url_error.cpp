/*
 * Maps each UrlError to its fixed text and packs that text, with the enumerator's number, into the
 * Error a failed parse returns.
 */
#include "moor-core/url/url_error.h"

#include <string>

namespace moor {

std::string_view url_error_text(UrlError error) {
  switch (error) {
    case UrlError::EmptyHost: return "empty host";
    case UrlError::IdnaError: return "invalid international domain name";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::RelativeUrlWithOpaqueBase: return "relative URL with a cannot-be-a-base base";
    case UrlError::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached when the value is no enumerator, which a cast can produce.
  return "invalid URL";
}

Error make_url_error(UrlError error) {
  Error e(ErrorKind::InvalidInput, std::string(url_error_text(error)));
  // The number is the enumerator's position, 0 for EmptyHost up to 8 for Overflow, so inserting or
  // reordering enumerators changes the codes.
  e.set_library_code(CodeLibrary::Url, static_cast<long>(error));
  return e;
}

}  // namespace moor
