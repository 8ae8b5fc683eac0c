#pragma once

#include <string_view>

namespace quillmoor {

// The product name, the same text in both interface languages.
inline constexpr std::string_view kProductName = "Дорби";
inline constexpr std::string_view kVersion = MOOR_VERSION;

// True when this build carries both an update URL and an update public key
// that are not blank after trimming white space.
[[nodiscard]] bool update_channel_configured();

}  // namespace quillmoor
