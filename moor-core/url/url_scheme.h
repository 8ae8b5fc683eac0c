#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace moor::url {

// http, https, ws, wss, ftp and file (lower case, as the parser stores them).
[[nodiscard]] inline bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The default port of a special scheme; nothing for file and other schemes.
[[nodiscard]] inline std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// Path segments that mean "this folder" and "the parent folder": ".", "..",
// and their forms with "%2e" in either case.
[[nodiscard]] inline bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
[[nodiscard]] inline bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4) {
    return (s[0] == '.' && is_single_dot(s.substr(1))) || (is_single_dot(s.substr(0, 3)) && s[3] == '.');
  }
  return s.size() == 6 && is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
}

}  // namespace moor::url
