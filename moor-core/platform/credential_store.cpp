/*
 * Both functions agree only on the kind NotConnected, so a cause of that kind from elsewhere
 * matches too.
 */
#include "moor-core/platform/credential_store.h"

namespace moor::platform {

Error credential_store_unreachable_error(std::string system_text) {
  Error error(ErrorKind::NotConnected, std::move(system_text));
  error.set_transient(false);
  return error;
}

bool credential_store_unreachable(const Error& error) { return error.chain_has(ErrorKind::NotConnected); }

}  // namespace moor::platform
