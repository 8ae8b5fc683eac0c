/*
 * Prints the error's report to stderr and aborts when a value is asked of an error result.
 */
#include "moor-core/base/result.h"

#include <cstdio>
#include <cstdlib>

namespace moor::detail {

void result_value_of_error(const Error& error) {
  std::fprintf(stderr, "value of an error result: %s\n", error.report().c_str());
  std::abort();
}

}  // namespace moor::detail
