#include "quillmoor/app/product.h"

namespace quillmoor {
namespace {

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

bool update_channel_configured() { return !blank(MOOR_UPDATE_URL) && !blank(MOOR_UPDATE_PUBLIC_KEY); }

}  // namespace quillmoor
