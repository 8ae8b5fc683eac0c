#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The window's one light palette, its font faces and the named looks that
// the views give their elements; the renderer draws them with one global
// style sheet built here.
namespace quillmoor {

struct Rgb {
  std::uint8_t r, g, b;
};

namespace palette {
inline constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
inline constexpr Rgb kCanvas{0xF5, 0xF7, 0xFB};
inline constexpr Rgb kPanel{0xED, 0xF2, 0xF8};
inline constexpr Rgb kAccentSoft{0xEA, 0xF2, 0xFF};
inline constexpr Rgb kLine{0xDC, 0xE5, 0xEF};
inline constexpr Rgb kLineStrong{0xBF, 0xCE, 0xDE};
inline constexpr Rgb kAccentLine{0xB9, 0xD0, 0xF1};
inline constexpr Rgb kMuted{0x56, 0x6B, 0x82};
inline constexpr Rgb kAccent{0x19, 0x5D, 0xD8};
inline constexpr Rgb kAccentStrong{0x11, 0x4C, 0xBA};
inline constexpr Rgb kInk{0x17, 0x2B, 0x42};
inline constexpr Rgb kDanger{0xA5, 0x2B, 0x40};
inline constexpr Rgb kDangerStrong{0x87, 0x23, 0x34};
inline constexpr Rgb kDangerSoft{0xFF, 0xF0, 0xF2};
inline constexpr Rgb kDangerLine{0xE8, 0xB7, 0xC0};
inline constexpr Rgb kSuccess{0x14, 0x78, 0x51};
inline constexpr Rgb kSuccessSoft{0xED, 0xF8, 0xF2};
inline constexpr Rgb kWarning{0x8A, 0x57, 0x0A};
inline constexpr Rgb kWarningSoft{0xFF, 0xF6, 0xE6};
}  // namespace palette

// "#RRGGBB"
[[nodiscard]] std::string hex(Rgb colour);

// Font faces the views name; Default is the window's sans-serif face.
enum class Face : std::uint8_t { Default, InterBold, Mono };
inline constexpr std::string_view kInterFamily = "Inter";
inline constexpr std::string_view kMonoFamily = "JetBrains Mono";
inline constexpr float kDefaultTextSize = 16;
inline constexpr float kLineHeight = 1.3F;

// Text colours.
enum class Tone : std::uint8_t { Inherit, Ink, Muted, Accent, AccentStrong, Danger, Success, Warning, White };

// The look of a container, button or input: one style function each, the
// captured colours folded into the name.
enum class Look : std::uint8_t {
  None,
  Window,           // window_style
  Panel,            // panel_style
  Surface,          // surface_style
  Band,             // band_style
  Highlight,        // highlight_box_style
  Card,             // card_style, border line
  CardAccent,       // card_style, border accent_line
  CardDanger,       // card_style, border danger_line
  NoticeInfo,       // tinted_box_style (accent_soft, accent_line)
  NoticeError,      // tinted_box_style (danger_soft, danger_line)
  ActionSecondary,  // action_button_style without colours
  ActionPrimary,    // action_button_style (accent, accent_strong)
  ActionDanger,     // action_button_style (danger, danger_strong)
  Link,             // link_button_style
  AccentLink,       // accent_link_style
  Tab,              // tab_button_style, not selected
  TabSelected,      // tab_button_style, selected
  Input,            // text_input_style
  BadgeAccent,      // solid_box_style (accent_soft)
  BadgeDanger,      // solid_box_style (danger_soft)
  BadgeSuccess,     // solid_box_style (success_soft)
  BadgeWarning,     // solid_box_style (warning_soft)
  BadgePanel,       // solid_box_style (panel)
};

[[nodiscard]] std::string_view look_name(Look look);
[[nodiscard]] std::string_view tone_name(Tone tone);

// The one style sheet of the window: every look and tone by name.
[[nodiscard]] std::string global_style_sheet();

}  // namespace quillmoor
