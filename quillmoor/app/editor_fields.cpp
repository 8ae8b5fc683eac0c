/*
 * Turns the text typed into the project editor into numbers, word lists and file paths. Each
 * reader starts from raw_field; the count and port readers pass that text through
 * parse_unsigned_text and differ only in their upper limit and result type. A text that fails to
 * parse becomes an error naming the field's label.
 */
#include "quillmoor/app/editor_fields.h"

#include <limits>

#include "moor-core/json/reader.h"
#include "moor-core/platform/known_folders.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/web/white_space.h"

namespace quillmoor {

std::string_view raw_field(const ProjectEditor& editor, Field id) { return editor.field_texts.get(id); }

std::string_view trimmed_field(const ProjectEditor& editor, Field id) {
  return moor::web::trim_space(raw_field(editor, id));
}

std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max) {
  text = moor::web::trim_space(text);
  // Only one sign is dropped: "++5" leaves "+5", which fails the digit test, and "+ 5" fails at
  // its space because trimming came first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value never passes max or wraps. With max 65535 and value 6553,
    // digit 5 is accepted (65530 / 10 = 6553) and digit 6 refused (65529 / 10 = 6552). max must be
    // at least 9, as both callers' limits are, or max - digit could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

moor::Error field_error(const moor::TextPair& label) {
  return moor::Error(moor::format_text(moor::texts::kCheckField, {{"label", label.str()}}));
}

}  // namespace

moor::Result<std::uint64_t> parse_count_field(const ProjectEditor& editor, Field id, const moor::TextPair& label) {
  auto value = parse_unsigned_text(raw_field(editor, id), std::numeric_limits<std::uint64_t>::max());
  if (!value) return field_error(label);
  return *value;
}

moor::Result<std::uint16_t> parse_port_field(const ProjectEditor& editor, Field id, const moor::TextPair& label) {
  auto value = parse_unsigned_text(raw_field(editor, id), std::numeric_limits<std::uint16_t>::max());
  if (!value) return field_error(label);
  // Loses nothing, since the parser has already refused values above 65535.
  return static_cast<std::uint16_t>(*value);
}

std::vector<std::string> split_list_field(const ProjectEditor& editor, Field id) {
  std::vector<std::string> out;
  for (std::string_view piece : moor::web::split_at_space(raw_field(editor, id))) out.emplace_back(piece);
  return out;
}

moor::Result<std::string> expand_home_path(const ProjectEditor& editor, Field id, const HomeFolder& home) {
  std::string_view text = raw_field(editor, id);
  // A lone "~", "~name/key" and a path with a space before the "~" come back unchanged, without
  // the UTF-8 check below.
  if (text.size() < 2 || text.substr(0, 2) != "~/") return std::string(text);
  if (!home) return moor::Error(moor::texts::kChooseSshPrivateKeyFileOrEnterIts);
  std::string_view rest = text.substr(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  // With home "/home/u", "~//keys/id" gives "/home/u/keys/id" and "~/" gives the home folder
  // itself. A home that already ends in "/" gets no second one.
  std::string joined = *home;
  if (!rest.empty()) {
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += rest;
  }
  if (!moor::json::is_valid_utf8(joined)) return moor::Error(moor::texts::kChooseSshPrivateKeyFileOrEnterIts);
  return joined;
}

HomeFolder user_home_folder() {
  auto home = moor::platform::home_dir();
  if (!home) return std::nullopt;
  return home->string();
}

}  // namespace quillmoor
