#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "moor-core/json/codec.h"

namespace moor {

// A kind that a record stores as text (a source kind, a database engine, an
// SSH sign-in method, ...), read once into its enumeration so that the code
// past the reader switches on the enum and the compiler names any kind a
// switch forgets.
//
// Stored projects take any text here, and a record must write back the
// bytes it read: a text that names no variant reads as `E::Unknown` and
// keeps its bytes. The step that needs the kind refuses `Unknown` with its
// own message, as it refused the unknown text before.
//
// E declares, in its namespace, `constexpr auto kind_names(E)` returning an
// array of std::pair<E, std::string_view>, one for each variant but Unknown.
// A default StoredKind is Unknown with an empty text.
template <class E>
class StoredKind {
 public:
  constexpr StoredKind() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a known variant is the kind.
  constexpr StoredKind(E value) : m_value(value) {}

  // The kind named by `text`, compared as exact bytes; Unknown keeping the
  // text when it names none.
  [[nodiscard]] static StoredKind parse(std::string_view text) {
    for (const auto& [value, name] : kind_names(E{})) {
      if (name == text) return StoredKind(value);
    }
    StoredKind unknown;
    unknown.m_text = std::string(text);
    return unknown;
  }

  // NOLINTNEXTLINE(google-explicit-constructor): switch and compare on the enum.
  constexpr operator E() const { return m_value; }
  [[nodiscard]] constexpr E value() const { return m_value; }

  // The stored text: the variant's name, or the unknown text as read.
  [[nodiscard]] std::string_view text() const {
    for (const auto& [value, name] : kind_names(E{})) {
      if (value == m_value) return name;
    }
    return m_text;
  }

  friend bool operator==(const StoredKind&, const StoredKind&) = default;
  friend constexpr bool operator==(const StoredKind& kind, E value) { return kind.m_value == value; }

 private:
  E m_value = E::Unknown;
  std::string m_text;  // set only for Unknown
};

// The text of a known variant (never Unknown's).
template <class E>
[[nodiscard]] constexpr std::string_view kind_name(E value) {
  for (const auto& [known, name] : kind_names(E{})) {
    if (known == value) return name;
  }
  return {};
}

namespace json {

// A StoredKind reads any string, as a plain text field does (the same type
// errors), and writes its stored text.
template <class E>
struct StoredKindCodec {
  bool read(Reader& r, StoredKind<E>& v) const {
    std::string text;
    if (!r.read_string(text)) return false;
    v = StoredKind<E>::parse(text);
    return true;
  }
  void write(Writer& w, const StoredKind<E>& v) const { w.string(v.text()); }
};

}  // namespace json

template <class E>
constexpr json::StoredKindCodec<E> json_codec(std::type_identity<StoredKind<E>>) {
  return {};
}

}  // namespace moor
