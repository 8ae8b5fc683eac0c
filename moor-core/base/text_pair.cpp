/*
 * Builds user texts: format_text picks the side for the calling thread's language and passes it to
 * fill_template, which scans the template once and never rescans inserted values.
 */
#include "moor-core/base/text_pair.h"

#include <vector>

#include "moor-core/base/ui_language.h"

namespace moor {

std::string_view TextPair::text() const { return current_ui_language() == 0 ? ru : en; }

std::string fill_template(std::string_view templ, std::initializer_list<TextArg> args) {
  std::vector<const TextArg*> unnamed;
  for (const TextArg& a : args) {
    if (a.name.empty()) unnamed.push_back(&a);
  }
  std::size_t next = 0;
  std::string out;
  out.reserve(templ.size() + 32);
  for (std::size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '{' && i + 1 < templ.size() && templ[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    if (c == '}' && i + 1 < templ.size() && templ[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c != '{') {
      out += c;
      continue;
    }
    std::size_t close = templ.find('}', i + 1);
    // An opening brace with no closing one ends the scan, and the rest is copied as it stands.
    if (close == std::string_view::npos) {
      out.append(templ.substr(i));
      break;
    }
    std::string_view inner = templ.substr(i + 1, close - i - 1);
    std::string_view name = inner.substr(0, inner.find(':'));
    const TextArg* chosen = nullptr;
    if (!name.empty()) {
      for (const TextArg& a : args) {
        if (a.name == name) chosen = &a;
      }
    }
    // A name without a match falls back here too: "{x}{}" with unnamed A and B gives "AB".
    if (chosen == nullptr && next < unnamed.size()) chosen = unnamed[next++];
    if (chosen != nullptr) {
      out += chosen->value;
    } else {
      // With no argument left, the placeholder stays in the text, braces included.
      out.append(templ.substr(i, close - i + 1));
    }
    i = close;
  }
  return out;
}

std::string format_text(const TextPair& pair, std::initializer_list<TextArg> args) {
  return fill_template(pair.text(), args);
}

}  // namespace moor
