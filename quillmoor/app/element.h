#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quillmoor/app/message.h"
#include "quillmoor/app/theme.h"

namespace quillmoor {

// The element tree that the views build and the renderer maps onto toolkit
// widgets. Plain values: building a tree touches nothing outside it.
enum class ElementKind : std::uint8_t {
  Column,
  Row,
  Container,
  Text,
  Button,
  TextInput,
  Checkbox,
  ProgressBar,
  Rule,
  Space,
  Scrollable,
  Svg,
  NativeList,
};

struct Length {
  enum class Mode : std::uint8_t { Shrink, Fill, Fixed } mode = Mode::Shrink;
  float px = 0;
};

struct Padding {
  float top = 0, right = 0, bottom = 0, left = 0;
};

struct Element {
  ElementKind kind = ElementKind::Space;
  // Identifies the element among its siblings across redraws (and, for
  // scrollables and inputs, as the widget id that commands address).
  std::string id;
  // Text of a text, label of a button or checkbox, value of an input, SVG
  // document of an svg.
  std::string content;
  std::string placeholder;
  std::vector<std::string> items;  // lines of a native list
  Look look = Look::None;
  Tone tone = Tone::Inherit;
  Face face = Face::Default;
  float font_size = 0;  // 0: the window's default size
  float spacing = 0;
  Padding padding;
  Length width, height;
  bool center_items = false;  // rows: children centred vertically; containers: child centred
  bool wrap = false;
  bool masked = false;
  bool checked = false;
  float progress = 0;               // 0 to 1
  std::optional<Message> on_press;  // a button's press; Enter in a text input
  std::function<Message(std::string)> on_input;
  std::function<Message(bool)> on_toggle;
  std::vector<Element> children;

  Element&& with_id(std::string v) && {
    id = std::move(v);
    return std::move(*this);
  }
  Element&& with_look(Look v) && {
    look = v;
    return std::move(*this);
  }
  Element&& with_tone(Tone v) && {
    tone = v;
    return std::move(*this);
  }
  Element&& with_face(Face v) && {
    face = v;
    return std::move(*this);
  }
  Element&& with_size(float v) && {
    font_size = v;
    return std::move(*this);
  }
  Element&& with_spacing(float v) && {
    spacing = v;
    return std::move(*this);
  }
  Element&& with_padding(float all) && {
    padding = {all, all, all, all};
    return std::move(*this);
  }
  Element&& with_padding(float vertical, float horizontal) && {
    padding = {vertical, horizontal, vertical, horizontal};
    return std::move(*this);
  }
  Element&& fill_width() && {
    width = {Length::Mode::Fill, 0};
    return std::move(*this);
  }
  Element&& fill_height() && {
    height = {Length::Mode::Fill, 0};
    return std::move(*this);
  }
  Element&& fixed_width(float px) && {
    width = {Length::Mode::Fixed, px};
    return std::move(*this);
  }
  Element&& fixed_height(float px) && {
    height = {Length::Mode::Fixed, px};
    return std::move(*this);
  }
  Element&& centered() && {
    center_items = true;
    return std::move(*this);
  }
  Element&& wrapped() && {
    wrap = true;
    return std::move(*this);
  }
  Element&& with_masked(bool v) && {
    masked = v;
    return std::move(*this);
  }
  // A text input sends this message when Enter is pressed in it (none: Enter does nothing).
  Element&& on_enter(std::optional<Message> m) && {
    on_press = std::move(m);
    return std::move(*this);
  }

  // Depth-first search by id (this element included); nullptr when absent.
  [[nodiscard]] const Element* find(std::string_view wanted) const;
  // Depth-first search for the first element whose content equals `text`.
  [[nodiscard]] const Element* find_content(std::string_view text) const;
};

[[nodiscard]] Element column(std::vector<Element> children);
[[nodiscard]] Element row(std::vector<Element> children);
[[nodiscard]] Element container(Element child);
[[nodiscard]] Element text(std::string content);
// A button; without a message it is disabled. Its children, when it has
// any, follow the label in a row `spacing` apart.
[[nodiscard]] Element button(std::string label, std::optional<Message> on_press);
// A text input; without an edit callback it is read-only.
[[nodiscard]] Element text_input(std::string placeholder, std::string value,
                                 std::function<Message(std::string)> on_input);
[[nodiscard]] Element checkbox(std::string label, bool checked, std::function<Message(bool)> on_toggle);
[[nodiscard]] Element progress_bar(float value);
[[nodiscard]] Element horizontal_rule();
// Space that takes the remaining width (in a row) or height (in a column).
[[nodiscard]] Element fill_space();
[[nodiscard]] Element vertical_scrollable(std::string widget_id, Element child);
[[nodiscard]] Element svg(std::string document, float width, float height);
// A long list drawn by the toolkit's own list widget.
[[nodiscard]] Element native_list(std::string widget_id, std::vector<std::string> items);

}  // namespace quillmoor
