#pragma once

// URLs inside records: a JSON string holding an absolute URL, parsed by the
// WHATWG rules and written in its normalised serialisation (so a URL read
// without a path is written back with the path "/"). Include this header
// wherever a record declares a Url field.

#include <string>
#include <string_view>
#include <type_traits>

#include "moor-core/json/reader.h"
#include "moor-core/json/writer.h"
#include "moor-core/url/url.h"

namespace moor::json {

// The message of a URL value that does not parse: the parser's reason, a
// colon, a space and the text quoted with its special characters escaped,
// e.g. `relative URL without a base: "example.com"`.
[[nodiscard]] inline std::string invalid_url_json_error(std::string_view reason, std::string_view text) {
  return std::string(reason) + ": " + debug_quoted(text);
}

struct UrlCodec {
  bool read(Reader& r, Url& v) const {
    return r.read_str("a string representing an URL", [&](std::string_view s) {
      auto parsed = Url::parse(s);
      if (!parsed) return r.fail_custom(invalid_url_json_error(parsed.error().text(), s));
      v = std::move(*parsed);
      return true;
    });
  }
  void write(Writer& w, const Url& v) const { w.string(v.href()); }
};

}  // namespace moor::json

namespace moor {
// Found by default_codec<Url>() through argument-dependent lookup.
constexpr json::UrlCodec json_codec(std::type_identity<Url>) { return {}; }
}  // namespace moor
