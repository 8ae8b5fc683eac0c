#pragma once

// Declaring a record once, reading and writing it by the record rules.
//
// A record is a struct with a static `json_record()` (or a free function
// `json_record(std::type_identity<T>)` in the struct's namespace) that lists
// its keys in writing order:
//
//   struct FileRecord {
//     std::string path;
//     std::uint64_t size = 0;
//     std::optional<std::string> note;
//     std::vector<std::string> tags;
//     bool pinned = false;
//     Role role = Role::Page;               // enum with json_enum(Role), see codec.h
//     std::uint64_t count = 0;
//
//     static constexpr auto json_record() {
//       using namespace moor::json;
//       return record<FileRecord>("FileRecord",
//           field("path", &FileRecord::path),                 // required, always written
//           field("size", &FileRecord::size),                 // "u64" from the type
//           field("note", &FileRecord::note).omit_if_absent(),// optional; left out when absent
//           field("tags", &FileRecord::tags).defaulted().omit_if_empty(),
//           field("pinned", &FileRecord::pinned).defaulted(), // absent: the struct's default
//           field("role", &FileRecord::role),
//           field("count", &FileRecord::count, usize));       // explicit codec
//     }
//   };
//
//   Result<FileRecord> r = json::decode<FileRecord>(bytes);   // whole document
//   Result<std::string> s = json::encode(record);             // compact
//   Result<std::string> t = json::encode_indented(record);    // two-space indent
//
// Presence on read:
//  - a plain field is required: a missing key fails with "missing field `k`"
//    (the first one missing in declaration order), a missing array element
//    with "invalid length i, expected struct Name with N elements";
//  - an std::optional member reads null as absent and a missing key as absent,
//    but still needs its element in the array form;
//  - .defaulted() may be missing in both forms and then keeps the value the
//    member has in a value-initialised struct (give it a default member
//    initialiser for another default); null is refused unless optional.
// Writing: every field always (an absent optional as null), unless
// .omit_if_absent() (optional members), .omit_if_empty() (containers and
// texts), .omit_if(pred) with bool pred(const M&), or .read_only().
// Keys the record does not declare are skipped; a declared key given twice
// fails with "duplicate field `k`". The array form (values in declaration
// order) is accepted unless the record says .object_only().
//
// Value kinds: std::string, bool, std::uint8_t/16/32/64 ("u8".."u64"),
// std::int64_t, json::usize (explicit), Uuid, std::filesystem::path, Value,
// enums with json_enum, nested records, std::optional, std::vector, std::set,
// std::unordered_set, std::map<std::string, V>, std::pair<A, B> (a list of
// pairs is a header list). Other kinds: json::custom(read, write),
// TextFormCodec, json::untagged(...) or a json_codec hook (codec.h).
//
// URLs: include "moor-core/json/url_codec.h" and declare `Url` or
// `std::optional<Url>` members like any other.
//
// A whole-document reader per record is then one line:
//
//   Result<FileRecord> decode_file_record(std::string_view bytes) {
//     return json::decode<FileRecord>(bytes);
//   }
//
// and the JsonError (message, line, column) reaches the caller as an Error of
// kind Json whose text is "<message> at line L column C"; wrap it with
// Error::context(...) where the caller's rule names a message of its own.
//
// Tests: register the record by the name its documents use, in the record's
// .cpp (moor-core/json/record_registry.h):
//
//   MOOR_JSON_REGISTER_RECORD(FileRecord, "FileRecord");
//
// and add cases to a cases/*.jsonl folder of the module; its test calls
// moor::testing::expect_record_cases({source_dir() / "moor-core/records/cases"})
// (moor-core/testing/record_cases.h). The json module's test runs the cases of
// every registered record, including the folders in MOOR_RECORD_CASES.
//
// Threads: all of it is stateless; call from any thread.

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "moor-core/json/codec.h"

namespace moor::json {

enum class WriteRule : std::uint8_t { Always, OmitIfAbsent, OmitIf, Never };

template <class T, class M, class C>
struct Field {
  std::string_view key;
  M T::*member;
  C codec;
  bool is_defaulted = false;
  WriteRule write_rule = WriteRule::Always;
  bool (*omit_pred)(const M&) = nullptr;

  [[nodiscard]] constexpr Field defaulted() const {
    Field f = *this;
    f.is_defaulted = true;
    return f;
  }
  [[nodiscard]] constexpr Field omit_if_absent() const requires is_optional<M>::value {
    Field f = *this;
    f.write_rule = WriteRule::OmitIfAbsent;
    return f;
  }
  [[nodiscard]] constexpr Field omit_if(bool (*pred)(const M&)) const {
    Field f = *this;
    f.write_rule = WriteRule::OmitIf;
    f.omit_pred = pred;
    return f;
  }
  [[nodiscard]] constexpr Field omit_if_empty() const {
    return omit_if([](const M& m) { return m.empty(); });
  }
  [[nodiscard]] constexpr Field read_only() const {
    Field f = *this;
    f.write_rule = WriteRule::Never;
    return f;
  }

  [[nodiscard]] bool absent_when_missing() const {
    if constexpr (requires { C::absent_when_missing; }) {
      return C::absent_when_missing;
    } else {
      return false;
    }
  }
  [[nodiscard]] bool written(const T& obj) const {
    switch (write_rule) {
      case WriteRule::Always: return true;
      case WriteRule::OmitIfAbsent:
        if constexpr (is_optional<M>::value) return (obj.*member).has_value();
        return true;
      case WriteRule::OmitIf: return !omit_pred(obj.*member);
      case WriteRule::Never: return false;
    }
    return true;
  }
};

// A field whose codec follows from the member's type.
template <class T, class M>
constexpr auto field(std::string_view key, M T::*member) {
  using C = decltype(default_codec<M>());
  return Field<T, M, C>{key, member, default_codec<M>()};
}
// A field with an explicit codec (json::usize, json::custom(...), ...).
template <class T, class M, class C>
constexpr auto field(std::string_view key, M T::*member, C codec) {
  return Field<T, M, C>{key, member, codec};
}

template <class T, class... Fs>
struct RecordDesc {
  std::string_view name;  // shown as "struct <name>"
  std::tuple<Fs...> fields;
  bool array_form = true;

  static constexpr std::size_t size = sizeof...(Fs);

  [[nodiscard]] constexpr RecordDesc object_only() const {
    RecordDesc d = *this;
    d.array_form = false;
    return d;
  }
};

template <class T, class... Fs>
constexpr RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
  return {name, std::tuple<Fs...>(fields...)};
}

template <class T>
constexpr auto record_desc() {
  if constexpr (requires { T::json_record(); }) {
    return T::json_record();
  } else {
    return json_record(std::type_identity<T>{});
  }
}

namespace detail {

template <class T, class D>
bool read_members(Reader& r, T& obj, const D& desc) {
  constexpr std::size_t n = D::size;
  std::array<bool, n> seen{};
  Reader::Walk walk;
  bool has = false;
  std::string_view key;
  for (;;) {
    if (!r.next_key(walk, has, key)) return false;
    if (!has) break;
    bool matched = false;
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(desc.fields).key == key
                  ? (matched = true,
                     ok = seen[I]
                              ? r.fail_custom(fmt::format("duplicate field `{}`", std::get<I>(desc.fields).key))
                              : (seen[I] = true,
                                 r.object_colon() &&
                                     std::get<I>(desc.fields).codec.read(r, obj.*(std::get<I>(desc.fields).member))),
                     true)
                  : false) ||
             ...);
    }
    (std::make_index_sequence<n>{});
    if (!matched) ok = r.object_colon() && r.skip_value();
    if (!ok) return false;
  }
  bool ok = true;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((seen[I] || std::get<I>(desc.fields).is_defaulted || std::get<I>(desc.fields).absent_when_missing() ||
            (ok = r.fail_custom(fmt::format("missing field `{}`", std::get<I>(desc.fields).key)))) &&
           ...);
  }
  (std::make_index_sequence<n>{});
  return ok;
}

template <class T, class D>
bool read_elements(Reader& r, T& obj, const D& desc) {
  constexpr std::size_t n = D::size;
  Reader::Walk walk;
  bool ok = true;
  auto one = [&](std::size_t index, const auto& f) {
    bool has = false;
    if (!r.next_element(walk, has)) return false;
    if (!has) {
      if (f.is_defaulted) return true;
      return r.fail_custom(fmt::format("invalid length {}, expected struct {} with {} element{}", index, desc.name, n,
                                       n == 1 ? "" : "s"));
    }
    return f.codec.read(r, obj.*(f.member));
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) { (void)((ok = one(I, std::get<I>(desc.fields))) && ...); }
  (std::make_index_sequence<n>{});
  return ok;
}

}  // namespace detail

// Reads a record into a value-initialised `obj`, object or array form.
template <class T, class D>
bool read_record(Reader& r, T& obj, const D& desc) {
  if (!desc.array_form) {
    return r.read_map("struct ", desc.name, [&] { return detail::read_members(r, obj, desc); });
  }
  return r.read_struct(
      desc.name, [&] { return detail::read_members(r, obj, desc); },
      [&] { return detail::read_elements(r, obj, desc); });
}

template <class T, class D>
void write_record(Writer& w, const T& obj, const D& desc) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (f.written(obj)) {
                w.key(f.key);
                f.codec.write(w, obj.*(f.member));
              }
            }(),
            ...);
      },
      desc.fields);
  w.end_object();
}

template <class T>
struct RecordCodec {
  bool read(Reader& r, T& v) const {
    static constexpr auto desc = record_desc<T>();
    return read_record(r, v, desc);
  }
  void write(Writer& w, const T& v) const {
    static constexpr auto desc = record_desc<T>();
    write_record(w, v, desc);
  }
};

// ---- untagged choices ----

// A value that may take several JSON forms: each alternative codec is tried
// in order on the whole value; the first that reads it wins. When none does,
// the value fails with "data did not match any variant of untagged enum
// <name>" and why each alternative failed is not reported. Writing uses
// `writer` (a codec for T).
template <class T, class W, class... Alts>
struct UntaggedCodec {
  std::string_view name;
  W writer;
  std::tuple<Alts...> alternatives;

  bool read(Reader& r, T& v) const {
    Value ignored;
    // Read the value once as a free value (syntax, strings, nesting), then try
    // each alternative on its bytes.
    std::size_t start = r.index();
    if (!r.read_value(ignored)) return false;
    std::string_view span = r.input().substr(start, r.index() - start);
    bool done = false;
    std::apply(
        [&](const auto&... alt) {
          (void)((done =
                      [&] {
                        Reader sub(span);
                        T candidate{};
                        if (!alt.read(sub, candidate) || !sub.end()) return false;
                        v = std::move(candidate);
                        return true;
                      }()) ||
                 ...);
        },
        alternatives);
    if (!done) return r.fail_custom(fmt::format("data did not match any variant of untagged enum {}", name));
    return true;
  }
  void write(Writer& w, const T& v) const { writer.write(w, v); }
};
template <class T, class W, class... Alts>
constexpr UntaggedCodec<T, W, Alts...> untagged(std::string_view name, W writer, Alts... alternatives) {
  return {name, writer, std::tuple<Alts...>(alternatives...)};
}

// ---- whole documents ----

// Reads one whole document with `codec` into a value-initialised `out`: only
// white space may follow. Returns the JsonError, or nothing on success.
template <class T, class C>
std::optional<JsonError> read_document(std::string_view bytes, const C& codec, T& out) {
  Reader r(bytes);
  if (codec.read(r, out) && r.end()) return std::nullopt;
  return r.error();
}

// Reads one whole document as T (a record or any kind with a default codec).
// Failure: an Error of kind Json whose text is the JsonError's text.
template <class T, class C = decltype(default_codec<T>())>
Result<T> decode(std::string_view bytes, const C& codec = default_codec<T>()) {
  T value{};
  if (auto error = read_document(bytes, codec, value)) return error->to_error();
  return value;
}

// Writes a value compact (indented = false) or with two-space indents.
// Fails only for a text or path that is not UTF-8 (kind Json, no position).
template <class T, class C = decltype(default_codec<T>())>
Result<std::string> encode(const T& value, const C& codec = default_codec<T>()) {
  Writer w(false);
  codec.write(w, value);
  return std::move(w).finish();
}
template <class T, class C = decltype(default_codec<T>())>
Result<std::string> encode_indented(const T& value, const C& codec = default_codec<T>()) {
  Writer w(true);
  codec.write(w, value);
  return std::move(w).finish();
}

}  // namespace moor::json
