#pragma once

// Codecs: how one kind of value is read and written. A codec is a small
// constexpr object with
//
//   bool read(Reader& r, T& value) const;      // false: r holds the error
//   void write(Writer& w, const T& value) const;
//
// and, for optional kinds, `static constexpr bool absent_when_missing = true`
// (an object that lacks the key reads the value as absent). `read` always
// receives a value-initialised T.
//
// default_codec<T>() picks the codec for a member type; record.h uses it for
// every field that names no codec. Types of other modules (the URL type) join
// by declaring, in their own namespace, a function found by argument-dependent
// lookup:
//
//   constexpr UrlCodec json_codec(std::type_identity<Url>) { return {}; }

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "moor-core/json/reader.h"
#include "moor-core/json/uuid.h"
#include "moor-core/json/value.h"
#include "moor-core/json/writer.h"

namespace moor::json {

// ---- scalars ----

struct StringCodec {
  bool read(Reader& r, std::string& v) const { return r.read_string(v); }
  void write(Writer& w, const std::string& v) const { w.string(v); }
};

struct BoolCodec {
  bool read(Reader& r, bool& v) const { return r.read_bool(v); }
  void write(Writer& w, bool v) const { w.boolean(v); }
};

// An unsigned integer of type Int; `name` is the width's text in errors
// ("u16", "u64", "usize", ...).
template <class Int>
struct UnsignedCodec {
  std::string_view name;
  bool read(Reader& r, Int& v) const {
    std::uint64_t raw = 0;
    if (!r.read_unsigned(raw, std::numeric_limits<Int>::max(), name)) return false;
    v = static_cast<Int>(raw);
    return true;
  }
  void write(Writer& w, Int v) const { w.unsigned_integer(v); }
};

struct I64Codec {
  bool read(Reader& r, std::int64_t& v) const { return r.read_signed(v, "i64"); }
  void write(Writer& w, std::int64_t v) const { w.signed_integer(v); }
};

inline constexpr UnsignedCodec<std::uint8_t> u8{"u8"};
inline constexpr UnsignedCodec<std::uint16_t> u16{"u16"};
inline constexpr UnsignedCodec<std::uint32_t> u32{"u32"};
inline constexpr UnsignedCodec<std::uint64_t> u64{"u64"};
// The machine-word count: 64 bits, named "usize" in errors.
inline constexpr UnsignedCodec<std::uint64_t> usize{"usize"};
inline constexpr I64Codec i64{};

struct UuidCodec {
  bool read(Reader& r, Uuid& v) const {
    return r.read_str("a formatted UUID string", [&](std::string_view s) {
      auto parsed = Uuid::parse(s);
      if (!parsed) return r.fail_custom("UUID parsing failed: " + parsed.error().text());
      v = *parsed;
      return true;
    });
  }
  void write(Writer& w, const Uuid& v) const { w.string(v.to_string()); }
};

// A file-system path: read as its text without further tests; a path that is
// not UTF-8 cannot be written.
struct PathCodec {
  bool read(Reader& r, std::filesystem::path& v) const {
    return r.read_str("path string", [&](std::string_view s) {
      v = std::filesystem::path(std::string(s));
      return true;
    });
  }
  void write(Writer& w, const std::filesystem::path& v) const {
    const std::string& s = v.native();
    if (!is_valid_utf8(s)) w.fail("path contains invalid UTF-8 characters");
    append_escaped(w.buffer(), s);
  }
};

struct ValueCodec {
  bool read(Reader& r, Value& v) const { return r.read_value(v); }
  void write(Writer& w, const Value& v) const { write_value(w, v); }
};

// A value kept as a text and converted on the way: parse is
// bool(Reader&, std::string_view, T&) and refuses with r.fail_custom(...)
// (the error is placed just after the string); format is std::string(const T&).
template <class T>
struct TextFormCodec {
  std::string_view expected;
  bool (*parse)(Reader&, std::string_view, T&);
  std::string (*format)(const T&);
  bool read(Reader& r, T& v) const {
    return r.read_str(expected, [&](std::string_view s) { return parse(r, s, v); });
  }
  void write(Writer& w, const T& v) const { w.string(format(v)); }
};

// Per-field reading and writing by hand: read_fn is bool(Reader&, T&),
// write_fn is void(Writer&, const T&).
template <class T>
struct CustomCodec {
  bool (*read_fn)(Reader&, T&);
  void (*write_fn)(Writer&, const T&);
  bool read(Reader& r, T& v) const { return read_fn(r, v); }
  void write(Writer& w, const T& v) const { write_fn(w, v); }
};
template <class T>
constexpr CustomCodec<T> custom(bool (*read_fn)(Reader&, T&), void (*write_fn)(Writer&, const T&)) {
  return {read_fn, write_fn};
}

// ---- data-less enumerations ----

// The written names of an enumeration's variants, in the order its errors
// list them. Declare next to the enum, in its namespace:
//
//   constexpr auto json_enum(Role) {
//     return json::variants<Role>({{Role::Page, "page"}, {Role::Asset, "asset"}});
//   }
template <class E, std::size_t N>
struct Variants {
  std::array<E, N> values;
  std::array<std::string_view, N> names;
};
template <class E, std::size_t N>
constexpr Variants<E, N> variants(const std::pair<E, std::string_view> (&list)[N]) {
  Variants<E, N> v{};
  for (std::size_t i = 0; i < N; ++i) {
    v.values[i] = list[i].first;
    v.names[i] = list[i].second;
  }
  return v;
}

template <class E, std::size_t N>
struct EnumCodec {
  Variants<E, N> variants;
  bool read(Reader& r, E& v) const {
    std::size_t index = 0;
    if (!r.read_enum(std::span<const std::string_view>(variants.names), index)) return false;
    v = variants.values[index];
    return true;
  }
  void write(Writer& w, E v) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (variants.values[i] == v) {
        w.string(variants.names[i]);
        return;
      }
    }
    w.fail(fmt::format("enumeration value {} has no written name", static_cast<long long>(v)));
    w.null();
  }
};
template <class E, std::size_t N>
constexpr EnumCodec<E, N> enumeration(const Variants<E, N>& v) {
  return {v};
}

// ---- composites ----

template <class Inner>
struct OptionalCodec {
  static constexpr bool absent_when_missing = true;
  Inner inner;
  template <class T>
  bool read(Reader& r, std::optional<T>& v) const {
    bool present = false;
    if (!r.read_option(present)) return false;
    if (!present) {
      v.reset();
      return true;
    }
    v.emplace();
    return inner.read(r, *v);
  }
  template <class T>
  void write(Writer& w, const std::optional<T>& v) const {
    if (v) {
      inner.write(w, *v);
    } else {
      w.null();
    }
  }
};
template <class Inner>
constexpr OptionalCodec<Inner> optional(Inner inner) {
  return {inner};
}

// A list (std::vector) or a set (std::set, std::unordered_set): a JSON
// array; repeated set members collapse.
template <class Inner>
struct SeqCodec {
  Inner inner;
  template <class C>
  bool read(Reader& r, C& v) const {
    return r.read_seq("a sequence", [&] {
      Reader::Walk walk;
      bool has = false;
      for (;;) {
        if (!r.next_element(walk, has)) return false;
        if (!has) return true;
        typename C::value_type item{};
        if (!inner.read(r, item)) return false;
        if constexpr (requires { v.push_back(std::move(item)); }) {
          v.push_back(std::move(item));
        } else {
          v.insert(std::move(item));
        }
      }
    });
  }
  template <class C>
  void write(Writer& w, const C& v) const {
    w.begin_array();
    for (const auto& item : v) {
      w.element();
      inner.write(w, item);
    }
    w.end_array();
  }
};
template <class Inner>
constexpr SeqCodec<Inner> list(Inner inner) {
  return {inner};
}

// A map from texts: a JSON object, written in ascending byte order of the
// keys (std::map order); a repeated key keeps its last value.
template <class Inner>
struct MapCodec {
  Inner inner;
  template <class M>
  bool read(Reader& r, M& v) const {
    return r.read_map({}, "a map", [&] {
      Reader::Walk walk;
      bool has = false;
      std::string_view key;
      for (;;) {
        if (!r.next_key(walk, has, key)) return false;
        if (!has) return true;
        std::string name(key);
        typename M::mapped_type item{};
        if (!r.object_colon() || !inner.read(r, item)) return false;
        v.insert_or_assign(std::move(name), std::move(item));
      }
    });
  }
  template <class M>
  void write(Writer& w, const M& v) const {
    w.begin_object();
    for (const auto& [k, item] : v) {
      if (!is_valid_utf8(k)) w.fail("text contains invalid UTF-8 characters");
      w.key(k);
      inner.write(w, item);
    }
    w.end_object();
  }
};
template <class Inner>
constexpr MapCodec<Inner> map_of(Inner inner) {
  return {inner};
}

// A pair: an array of exactly two elements ("a tuple of size 2").
template <class A, class B>
struct PairCodec {
  A first;
  B second;
  template <class P>
  bool read(Reader& r, P& v) const {
    return r.read_seq("a tuple of size 2", [&] {
      Reader::Walk walk;
      bool has = false;
      if (!r.next_element(walk, has)) return false;
      if (!has) return r.fail_custom("invalid length 0, expected a tuple of size 2");
      if (!first.read(r, v.first)) return false;
      if (!r.next_element(walk, has)) return false;
      if (!has) return r.fail_custom("invalid length 1, expected a tuple of size 2");
      return second.read(r, v.second);
    });
  }
  template <class P>
  void write(Writer& w, const P& v) const {
    w.begin_array();
    w.element();
    first.write(w, v.first);
    w.element();
    second.write(w, v.second);
    w.end_array();
  }
};

// ---- choosing a codec by type ----

template <class T>
struct RecordCodec;  // record.h

template <class T>
concept HasRecord = requires {
  T::json_record();
}
|| requires { json_record(std::type_identity<T>{}); };
template <class T>
concept HasEnum = std::is_enum_v<T> && requires(T e) {
  json_enum(e);
};
template <class T>
concept HasCodecHook = requires {
  json_codec(std::type_identity<T>{});
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
constexpr auto default_codec();

namespace detail {
template <class T>
struct CodecFor;
template <class T>
struct CodecFor<std::optional<T>> {
  static constexpr auto get() { return optional(default_codec<T>()); }
};
template <class T, class A>
struct CodecFor<std::vector<T, A>> {
  static constexpr auto get() { return list(default_codec<T>()); }
};
template <class T, class C, class A>
struct CodecFor<std::set<T, C, A>> {
  static constexpr auto get() { return list(default_codec<T>()); }
};
template <class T, class H, class E, class A>
struct CodecFor<std::unordered_set<T, H, E, A>> {
  static constexpr auto get() { return list(default_codec<T>()); }
};
template <class V, class C, class A>
struct CodecFor<std::map<std::string, V, C, A>> {
  static constexpr auto get() { return map_of(default_codec<V>()); }
};
template <class A, class B>
struct CodecFor<std::pair<A, B>> {
  static constexpr auto get() {
    return PairCodec<decltype(default_codec<A>()), decltype(default_codec<B>())>{default_codec<A>(),
                                                                                 default_codec<B>()};
  }
};
}  // namespace detail

template <class T>
constexpr auto default_codec() {
  if constexpr (HasCodecHook<T>) {
    return json_codec(std::type_identity<T>{});
  } else if constexpr (std::is_same_v<T, std::string>) {
    return StringCodec{};
  } else if constexpr (std::is_same_v<T, bool>) {
    return BoolCodec{};
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return u8;
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return u16;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return u32;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return u64;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return i64;
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return UuidCodec{};
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return PathCodec{};
  } else if constexpr (std::is_same_v<T, Value>) {
    return ValueCodec{};
  } else if constexpr (HasEnum<T>) {
    return enumeration(json_enum(T{}));
  } else if constexpr (HasRecord<T>) {
    return RecordCodec<T>{};
  } else {
    return detail::CodecFor<T>::get();
  }
}

}  // namespace moor::json
