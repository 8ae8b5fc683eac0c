/*
 * Turns the palette into one Qt style sheet and maps the Look and Tone enums to the strings its
 * selectors match. The two halves are tied by text alone: QFrame[look="card"] applies to a widget
 * whose look property holds what look_name gives for Look::Card, so a renamed look must change in
 * both places. global_style_sheet appends the rules in a fixed order, with box and action writing
 * the repeated shapes and hex the colours. No state is kept, and each call builds the string anew.
 */
#include "quillmoor/app/theme.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace quillmoor {

// Pads each channel to two upper-case digits: kWarning, {0x8A, 0x57, 0x0A}, gives "#8A570A".
// Without the padding the 0x0A would shrink to one digit and the colour would no longer parse as
// RRGGBB.
std::string hex(Rgb c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

// Some selectors match these names by prefix: look^="action" covers action, action-primary and
// action-danger, and look^="tab" covers tab and tab-selected. A new button look whose name starts
// with either word takes on those shared rules.
std::string_view look_name(Look look) {
  switch (look) {
    case Look::None: return "";
    case Look::Window: return "window";
    case Look::Panel: return "panel";
    case Look::Surface: return "surface";
    case Look::Band: return "band";
    case Look::Highlight: return "highlight";
    case Look::Card: return "card";
    case Look::CardAccent: return "card-accent";
    case Look::CardDanger: return "card-danger";
    case Look::NoticeInfo: return "notice-info";
    case Look::NoticeError: return "notice-error";
    case Look::ActionSecondary: return "action";
    case Look::ActionPrimary: return "action-primary";
    case Look::ActionDanger: return "action-danger";
    case Look::Link: return "link";
    case Look::AccentLink: return "accent-link";
    case Look::Tab: return "tab";
    case Look::TabSelected: return "tab-selected";
    case Look::Input: return "input";
    case Look::BadgeAccent: return "badge-accent";
    case Look::BadgeDanger: return "badge-danger";
    case Look::BadgeSuccess: return "badge-success";
    case Look::BadgeWarning: return "badge-warning";
    case Look::BadgePanel: return "badge-panel";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point at a look added without a name.
  return "";
}

// These names must equal the ones in the tones table of global_style_sheet. Inherit has no entry
// there, so such a label keeps the ink colour of the QWidget rule.
std::string_view tone_name(Tone tone) {
  switch (tone) {
    case Tone::Inherit: return "";
    case Tone::Ink: return "ink";
    case Tone::Muted: return "muted";
    case Tone::Accent: return "accent";
    case Tone::AccentStrong: return "accent-strong";
    case Tone::Danger: return "danger";
    case Tone::Success: return "success";
    case Tone::Warning: return "warning";
    case Tone::White: return "white";
  }
  return "";
}

namespace {

using namespace palette;

// Doubled braces come out as single ones. Without a border the rule says so outright: box("band",
// kPanel, std::nullopt, 0) gives QFrame[look="band"] { background: #EDF2F8; border: none;
// border-radius: 0px; }.
std::string box(std::string_view look, Rgb background, std::optional<Rgb> border, int radius = 4) {
  std::string border_rule = border ? fmt::format("border: 1px solid {};", hex(*border)) : "border: none;";
  return fmt::format("QFrame[look=\"{}\"] {{ background: {}; {} border-radius: {}px; }}\n", look, hex(background),
                     border_rule, radius);
}

// A coloured action button: normal colour, hovered and pressed colour.
std::string action(std::string_view look, Rgb normal, Rgb hovered) {
  // The border takes the colour of the fill, so it can't be seen but keeps the button as large as
  // the outlined "action" look. Padding and radius come from the shared look^="action" rule.
  return fmt::format(
      "QPushButton[look=\"{0}\"] {{ background: {1}; border: 1px solid {1}; color: {3}; }}\n"
      "QPushButton[look=\"{0}\"]:hover, QPushButton[look=\"{0}\"]:pressed {{ background: {2}; border-color: {2}; }}\n",
      look, hex(normal), hex(hovered), hex(kWhite));
}

}  // namespace

std::string global_style_sheet() {
  std::string s;
  // A bare type selector has the lowest weight here, so the rules with a look or tone override
  // this colour.
  s += fmt::format("QWidget {{ color: {}; }}\n", hex(kInk));
  s += fmt::format("QLabel {{ background: transparent; }}\n");
  s += box("window", kCanvas, std::nullopt, 0);
  s += box("panel", kPanel, kLine);
  s += box("surface", kWhite, kLine);
  s += box("band", kPanel, std::nullopt, 0);
  s += box("highlight", kAccentSoft, kAccentLine);
  s += box("card", kWhite, kLine);
  s += box("card-accent", kWhite, kAccentLine);
  s += box("card-danger", kWhite, kDangerLine);
  s += box("notice-info", kAccentSoft, kAccentLine);
  s += box("notice-error", kDangerSoft, kDangerLine);
  s += box("badge-accent", kAccentSoft, std::nullopt);
  s += box("badge-danger", kDangerSoft, std::nullopt);
  s += box("badge-success", kSuccessSoft, std::nullopt);
  s += box("badge-warning", kWarningSoft, std::nullopt);
  s += box("badge-panel", kPanel, std::nullopt);
  // Action buttons: padding 9 above and below, 12 left and right.
  s += fmt::format(
      "QPushButton[look^=\"action\"] {{ padding: 9px 12px; border-radius: 4px; }}\n"
      "QPushButton[look=\"action\"] {{ background: {0}; border: 1px solid {1}; color: {2}; }}\n"
      "QPushButton[look=\"action\"]:hover, QPushButton[look=\"action\"]:pressed "
      "{{ background: {3}; border-color: {4}; color: {5}; }}\n",
      hex(kWhite), hex(kLineStrong), hex(kInk), hex(kAccentSoft), hex(kAccent), hex(kAccentStrong));
  s += action("action-primary", kAccent, kAccentStrong);
  s += action("action-danger", kDanger, kDangerStrong);
  // Has the same weight as the :hover and :pressed rules above and wins over them by coming later;
  // moved up, a disabled button could show the hover colours.
  s += fmt::format("QPushButton[look^=\"action\"]:disabled {{ background: {}; border: 1px solid {}; color: {}; }}\n",
                   hex(kPanel), hex(kLine), hex(kMuted));
  // Links: no background, no border.
  s += fmt::format(
      "QPushButton[look=\"link\"] {{ background: transparent; border: none; padding: 0px; color: {0}; }}\n"
      "QPushButton[look=\"link\"]:hover {{ color: {1}; }}\n"
      "QPushButton[look=\"link\"]:pressed, QPushButton[look=\"link\"]:disabled {{ color: {0}; }}\n",
      hex(kInk), hex(kAccentStrong));
  s += fmt::format(
      "QPushButton[look=\"accent-link\"] {{ background: transparent; border: none; padding: 0px 2px; color: {0}; }}\n"
      "QPushButton[look=\"accent-link\"]:hover, QPushButton[look=\"accent-link\"]:pressed {{ color: {1}; }}\n"
      "QPushButton[look=\"accent-link\"]:disabled {{ color: {2}; }}\n",
      hex(kAccent), hex(kAccentStrong), hex(kMuted));
  // Navigation entries: padding 10 above and below, 13 left and right.
  s += fmt::format(
      "QPushButton[look^=\"tab\"] {{ padding: 10px 13px; border-radius: 4px; text-align: left; }}\n"
      "QPushButton[look=\"tab\"] {{ background: transparent; border: 1px solid transparent; color: {0}; }}\n"
      "QPushButton[look=\"tab\"]:hover:!pressed {{ background: {1}; color: {2}; }}\n"
      "QPushButton[look=\"tab-selected\"] {{ background: {1}; border: 1px solid {3}; color: {2}; }}\n",
      hex(kMuted), hex(kWhite), hex(kAccentStrong), hex(kAccentLine));
  // Focus changes the border's colour but not its width, so the text does not shift when the field
  // gains focus.
  s += fmt::format(
      "QLineEdit[look=\"input\"] {{ background: {0}; border: 1px solid {1}; border-radius: 4px; padding: 5px; "
      "color: {2}; selection-background-color: {3}; selection-color: {2}; }}\n"
      "QLineEdit[look=\"input\"]:focus {{ border-color: {4}; }}\n",
      hex(kWhite), hex(kLineStrong), hex(kInk), hex(kAccentSoft), hex(kAccent));
  const std::pair<std::string_view, Rgb> tones[] = {
      {"ink", kInk},       {"muted", kMuted},     {"accent", kAccent},   {"accent-strong", kAccentStrong},
      {"danger", kDanger}, {"success", kSuccess}, {"warning", kWarning}, {"white", kWhite},
  };
  for (const auto& [name, colour] : tones)
    s += fmt::format("QLabel[tone=\"{}\"] {{ color: {}; }}\n", name, hex(colour));
  s += fmt::format("QFrame[rule=\"true\"] {{ background: {}; border: none; }}\n", hex(kLine));
  // Appended without fmt::format, hence the single braces.
  s += "QScrollBar:vertical { width: 10px; margin: 0px; }\n";
  return s;
}

}  // namespace quillmoor
