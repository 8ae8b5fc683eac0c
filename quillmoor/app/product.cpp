/*
 * Assembles the update channel from build-time macros and tells whether it counts as configured.
 */
#include "quillmoor/app/product.h"

#include "quillmoor/app/update_service.h"

namespace quillmoor {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

}  // namespace

UpdateChannel build_update_channel() {
  UpdateChannel channel{MOOR_UPDATE_URL, MOOR_UPDATE_PUBLIC_KEY, {}};
  // A blank value, such as two spaces, leaves extra_ca_file at its default; any other is used
  // untrimmed.
  if (!blank(MOOR_UPDATE_CA_FILE)) channel.fetch.extra_ca_file = std::filesystem::path(MOOR_UPDATE_CA_FILE);
  return channel;
}

bool update_channel_configured() { return update_channel_configured(build_update_channel()).has_value(); }

}  // namespace quillmoor
