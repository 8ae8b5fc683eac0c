/*
 * Builds the buttons, cards and empty-state panels that the views share, and formats byte counts
 * for display. The element helpers take their contents by value and return a styled element, which
 * callers go on to adjust with an id or a width.
 */
#include <fmt/format.h>

#include "moor-core/texts/app_texts.h"
#include "quillmoor/app/views.h"

namespace quillmoor {

// Without a message the button is still drawn but cannot be pressed, which is how views disable an
// action.
Element action_button(std::string label, std::optional<Message> on_press, ButtonColours colours) {
  Look look = colours == ButtonColours::Primary  ? Look::ActionPrimary
              : colours == ButtonColours::Danger ? Look::ActionDanger
                                                 : Look::ActionSecondary;
  return button(std::move(label), std::move(on_press)).with_look(look).with_face(Face::InterBold).with_size(12);
}

Element card(Element content, Look look) {
  return container(std::move(content)).with_look(look).with_padding(15).fill_width();
}

Element view_empty_state(std::string title, std::string body) {
  return container(column({text(std::move(title)).with_face(Face::InterBold).with_size(19),
                           text(std::move(body)).with_size(13).with_tone(Tone::Muted).wrapped()})
                       .with_spacing(6))
      .with_look(Look::Highlight)
      .with_padding(60, 14)
      .fill_width()
      .centered();
}

// Divides by 1024 at most three times: 1536 becomes 1.5 in KiB, and 5 TiB becomes 5120.0 in GiB,
// the largest unit. Below 1024 the exact count is shown without a decimal.
std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return moor::format_text(moor::texts::kSizeBytes, {{"size", std::to_string(bytes)}});
  double value = static_cast<double>(bytes) / 1024.0;
  const moor::TextPair* unit = &moor::texts::kSizeKib;
  if (value >= 1024.0) {
    value /= 1024.0;
    unit = &moor::texts::kSizeMib;
  }
  if (value >= 1024.0) {
    value /= 1024.0;
    unit = &moor::texts::kSizeGib;
  }
  return moor::format_text(*unit, {fmt::format("{:.1f}", value)});
}

}  // namespace quillmoor
