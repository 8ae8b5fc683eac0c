#include "quillmoor/app/product.h"

#include "quillmoor/app/update_check/update_check.h"

namespace quillmoor {

bool update_channel_configured() { return update_channel_configured(build_update_channel()).has_value(); }

}  // namespace quillmoor
