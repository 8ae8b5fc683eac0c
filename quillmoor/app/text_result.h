#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillmoor {

// The result of a background operation as it crosses to the window: a value
// or an error text that is already in the operation's interface language.
// No error object crosses threads, only its text.
template <class T>
struct TextResult {
  std::optional<T> value;
  std::string error;

  static TextResult success(T v) { return TextResult{std::move(v), {}}; }
  static TextResult failure(std::string text) { return TextResult{std::nullopt, std::move(text)}; }
  [[nodiscard]] bool ok() const { return value.has_value(); }
};

}  // namespace quillmoor
