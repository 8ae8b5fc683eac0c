/*
 * Builds the poisoned-lock error and recognises it by its reason, so that callers need not compare
 * texts.
 */
#include "moor-desktop/catalog/guarded.h"

namespace moor::desktop {

Error poisoned_lock_error() {
  return Error(ErrorKind::Message, "poisoned lock: another task failed inside")
      .set_reason(ErrorReason::CatalogLockPoisoned);
}

bool is_poisoned_lock(const Error& error) { return error.has_reason(ErrorReason::CatalogLockPoisoned); }

}  // namespace moor::desktop
