#include "moor-desktop/catalog/guarded.h"

namespace moor::desktop {

Error poisoned_lock_error() { return Error(ErrorKind::Message, "poisoned lock: another task failed inside"); }

}  // namespace moor::desktop
