/*
 * Maps Boost error codes to Error by category, because a value is an errno only in the system and
 * generic categories.
 */
#include "moor-core/cancel/asio_error.h"

#include <boost/asio/error.hpp>

namespace moor {

Error error_from_asio(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()) {
    return Error::from_errno(ec.value());
  }
  Error e(ErrorKind::Other, ec.message());
  e.set_library_code(CodeLibrary::Asio, ec.value());
  return e;
}

}  // namespace moor
