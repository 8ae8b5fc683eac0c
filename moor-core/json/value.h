#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "moor-core/base/result.h"

namespace moor::json {

class Reader;
class Writer;

// A free JSON value: for JSON that is not one of the system's records
// (kubectl and DevTools replies, Kubernetes manifests). Objects keep their
// members in ascending byte order of their keys; a key read twice keeps its
// last value. Numbers are a non-negative integer (u64), a negative integer
// (i64) or a double.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}                            // NOLINT: implicit on purpose
  Value(bool v) : m_v(v) {}                           // NOLINT
  Value(std::uint64_t v) : m_v(v) {}                  // NOLINT
  Value(std::int64_t v) { set_signed(v); }            // NOLINT
  Value(int v) { set_signed(v); }                     // NOLINT
  Value(double v) : m_v(v) {}                         // NOLINT
  Value(std::string v) : m_v(std::move(v)) {}         // NOLINT
  Value(std::string_view v) : m_v(std::string(v)) {}  // NOLINT
  Value(const char* v) : m_v(std::string(v)) {}       // NOLINT
  Value(Array v) : m_v(std::move(v)) {}               // NOLINT
  Value(Object v) : m_v(std::move(v)) {}              // NOLINT

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(m_v.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] const bool* as_bool() const { return std::get_if<bool>(&m_v); }
  [[nodiscard]] const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&m_v); }
  [[nodiscard]] const std::int64_t* as_signed() const { return std::get_if<std::int64_t>(&m_v); }
  [[nodiscard]] const double* as_double() const { return std::get_if<double>(&m_v); }
  [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&m_v); }
  [[nodiscard]] const Array* as_array() const { return std::get_if<Array>(&m_v); }
  [[nodiscard]] const Object* as_object() const { return std::get_if<Object>(&m_v); }
  [[nodiscard]] Array* as_array() { return std::get_if<Array>(&m_v); }
  [[nodiscard]] Object* as_object() { return std::get_if<Object>(&m_v); }

  // The member `key` of an object, or null when absent or not an object.
  [[nodiscard]] const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  void set_signed(std::int64_t v) {
    if (v >= 0) {
      m_v = static_cast<std::uint64_t>(v);
    } else {
      m_v = v;
    }
  }

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> m_v;
};

// Reads one whole document as a free value (only white space may follow).
// Errors: the reader's JsonError texts, as an Error of kind Json.
[[nodiscard]] Result<Value> parse_value(std::string_view document);
// Writes a value, compact or indented. Fails only for texts that are not UTF-8.
[[nodiscard]] Result<std::string> write_value(const Value& value, bool indented = false);
void write_value(Writer& writer, const Value& value);

}  // namespace moor::json
