#pragma once

#include <string_view>

namespace quillmoor {

// The product's emblem: a square SVG document on a 512 × 512 canvas, drawn
// in the sidebar and used as the notification-area icon.
inline constexpr std::string_view kEmblemSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">)"
    R"(<rect x="16" y="16" width="480" height="480" rx="112" fill="#195DD8"/>)"
    R"(<path d="M144 152h112c70 0 120 46 120 104s-50 104-120 104H144z" fill="none" stroke="#FFFFFF" )"
    R"(stroke-width="44" stroke-linejoin="round"/>)"
    R"(<circle cx="256" cy="256" r="34" fill="#EAF2FF"/></svg>)";

}  // namespace quillmoor
