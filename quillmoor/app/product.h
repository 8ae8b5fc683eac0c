#pragma once

#include <string_view>

namespace quillmoor {

// The product name, the same text in both interface languages.
inline constexpr std::string_view kProductName = "Дорби";
inline constexpr std::string_view kVersion = MOOR_VERSION;
// The product's web page and the support contact, fixed for this build.
inline constexpr std::string_view kProductWebsite = "https://quillmoor.example.org";
inline constexpr std::string_view kSupportAddress = "support@quillmoor.example.org";

// True when this build carries both an update URL and an update public key
// that are not blank after trimming white space.
[[nodiscard]] bool update_channel_configured();

}  // namespace quillmoor
