#pragma once

#include <boost/system/error_code.hpp>

#include "moor-core/base/error.h"

namespace moor {

// The one conversion of Boost.Asio / Boost.System error codes: a code of the
// system category becomes the I/O error of that errno (Error::from_errno);
// any other code is kind Other with the library's message and the value as
// CodeLibrary::Asio code.
[[nodiscard]] Error error_from_asio(const boost::system::error_code& ec);

}  // namespace moor
