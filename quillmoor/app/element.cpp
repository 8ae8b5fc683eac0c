/*
 * Builds the plain values that describe the window's content and searches finished trees. Each
 * builder starts from of_kind and sets only what its kind needs, so the rest keeps the defaults of
 * Element, including a Shrink size. Texts, callbacks and children are moved in, which makes a
 * parent the owner of its whole subtree. Callers refine the result with the chained setters before
 * placing it in a parent.
 */
#include "quillmoor/app/element.h"

namespace quillmoor {

// A parent is tested before its children, and an earlier child's whole subtree before the next
// child, so the first of several equal ids wins. The pointer leads into this tree and must not be
// used after the tree is changed or destroyed. An empty id matches the first element that has
// none.
const Element* Element::find(std::string_view wanted) const {
  if (id == wanted) return this;
  for (const Element& child : children)
    if (const Element* found = child.find(wanted)) return found;
  return nullptr;
}

// Compares the whole content, so a part of a label does not match. Input values and SVG documents
// are compared too; placeholders and native list lines are not.
const Element* Element::find_content(std::string_view wanted) const {
  if (content == wanted) return this;
  for (const Element& child : children)
    if (const Element* found = child.find_content(wanted)) return found;
  return nullptr;
}

namespace {
Element of_kind(ElementKind kind) {
  Element e;
  e.kind = kind;
  return e;
}
}  // namespace

Element column(std::vector<Element> children) {
  Element e = of_kind(ElementKind::Column);
  e.children = std::move(children);
  return e;
}

Element row(std::vector<Element> children) {
  Element e = of_kind(ElementKind::Row);
  e.children = std::move(children);
  return e;
}

Element container(Element child) {
  Element e = of_kind(ElementKind::Container);
  // push_back moves the child in; a braced list would copy it with its whole subtree.
  e.children.push_back(std::move(child));
  return e;
}

Element text(std::string content) {
  Element e = of_kind(ElementKind::Text);
  e.content = std::move(content);
  return e;
}

Element button(std::string label, std::optional<Message> on_press) {
  Element e = of_kind(ElementKind::Button);
  e.content = std::move(label);
  e.on_press = std::move(on_press);
  return e;
}

Element text_input(std::string placeholder, std::string value, std::function<Message(std::string)> on_input) {
  Element e = of_kind(ElementKind::TextInput);
  e.placeholder = std::move(placeholder);
  e.content = std::move(value);
  e.on_input = std::move(on_input);
  e.look = Look::Input;
  e.width = {Length::Mode::Fill, 0};
  e.padding = {5, 5, 5, 5};
  return e;
}

Element checkbox(std::string label, bool checked, std::function<Message(bool)> on_toggle) {
  Element e = of_kind(ElementKind::Checkbox);
  e.content = std::move(label);
  e.checked = checked;
  e.on_toggle = std::move(on_toggle);
  return e;
}

// The value is stored unclamped, so the caller must keep it between 0 and 1.
Element progress_bar(float value) {
  Element e = of_kind(ElementKind::ProgressBar);
  e.progress = value;
  e.width = {Length::Mode::Fill, 0};
  return e;
}

Element horizontal_rule() {
  Element e = of_kind(ElementKind::Rule);
  e.width = {Length::Mode::Fill, 0};
  return e;
}

// Fills both ways because it cannot know whether a row or a column will hold it.
Element fill_space() {
  Element e = of_kind(ElementKind::Space);
  e.width = {Length::Mode::Fill, 0};
  e.height = {Length::Mode::Fill, 0};
  return e;
}

Element vertical_scrollable(std::string widget_id, Element child) {
  Element e = of_kind(ElementKind::Scrollable);
  e.id = std::move(widget_id);
  e.width = {Length::Mode::Fill, 0};
  e.height = {Length::Mode::Fill, 0};
  e.children.push_back(std::move(child));
  return e;
}

Element svg(std::string document, float width, float height) {
  Element e = of_kind(ElementKind::Svg);
  e.content = std::move(document);
  e.width = {Length::Mode::Fixed, width};
  e.height = {Length::Mode::Fixed, height};
  return e;
}

// The lines are strings, not child elements, so neither search finds them. Only the width fills; a
// caller who wants the full height adds fill_height.
Element native_list(std::string widget_id, std::vector<std::string> items) {
  Element e = of_kind(ElementKind::NativeList);
  e.id = std::move(widget_id);
  e.items = std::move(items);
  e.width = {Length::Mode::Fill, 0};
  return e;
}

}  // namespace quillmoor
