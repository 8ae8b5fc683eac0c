/*
 * Walks the elements of a parsed page until one of them holds a runnable script or an event
 * handler attribute.
 */
#include "moor-core/web/links/page_scripts.h"

#include <string>

#include "moor-core/web/links/html_document.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

bool script_type_runs(std::string_view type) {
  // Without a ";" find gives npos, and substr then keeps the whole type.
  type = trim_space(type.substr(0, type.find(';')));
  if (type.empty() || equals_ascii_nocase(type, "module")) return true;
  std::string lower(type);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A substring match accepts "text/javascript1.5" and rejects "application/json".
  return lower.find("javascript") != std::string::npos || lower.find("ecmascript") != std::string::npos;
}

}  // namespace

bool page_has_scripts(std::string_view html) {
  bool scripts = false;
  HtmlDocument document(html);
  document.for_each_element([&scripts](const HtmlElement& e) {
    if (e.name() == "script" && script_type_runs(e.attribute("type").value_or(""))) {
      scripts = true;
      return false;
    }
    e.for_each_attribute_name([&scripts](std::string_view name) {
      if (name.size() >= 2 && name.starts_with("on")) scripts = true;
    });
    // Returning false stops the walk, so the first hit ends the search.
    return !scripts;
  });
  return scripts;
}

}  // namespace moor::web
