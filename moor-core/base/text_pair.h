#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace moor {

// The Russian and the English form of one user text, both UTF-8. Pairs are
// constants of the program; choosing one side happens when a text is built,
// by the calling thread's interface language.
struct TextPair {
  std::string_view ru;
  std::string_view en;

  // The side for the calling thread's interface language.
  [[nodiscard]] std::string_view text() const;
  [[nodiscard]] std::string str() const { return std::string(text()); }
};

// One value for a template placeholder. A named argument fills "{name}" and
// "{name:...}"; an unnamed one fills the next "{}" / "{:...}" in order.
struct TextArg {
  std::string_view name;
  std::string value;

  TextArg(std::string v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  TextArg(std::string_view v) : value(v) {}        // NOLINT
  TextArg(const char* v) : value(v) {}             // NOLINT
  TextArg(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
};

// Fills a template's placeholders. Placeholders are "{...}": "{}" and "{:spec}"
// take the next unnamed argument, "{name}" and "{name:spec}" the argument of
// that name (else the next unnamed one). "{{" and "}}" stand for braces. The
// format spec is ignored: callers format numbers before passing them.
[[nodiscard]] std::string fill_template(std::string_view templ, std::initializer_list<TextArg> args);

// Chooses the pair's side for the calling thread, then fills it.
[[nodiscard]] std::string format_text(const TextPair& pair, std::initializer_list<TextArg> args);

}  // namespace moor
