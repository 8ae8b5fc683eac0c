/*
 * Rethrows a stored exception so that the catch clauses can sort it by type; it must not be null.
 */
#include "moor-core/cancel/block_on.h"

namespace moor {

Error error_from_exception(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return Error(ErrorKind::Other, e.what());
  } catch (...) {
    return Error(ErrorKind::Other, "unknown exception");
  }
}

}  // namespace moor
