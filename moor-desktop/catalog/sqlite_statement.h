#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "moor-core/base/result.h"

struct sqlite3_stmt;

namespace moor::desktop::sql {

class Row;

namespace detail {
class StatementCache;
// Non-template column readers and binders; the templates below dispatch here.
Result<std::string> read_text(sqlite3_stmt* stmt, int index);
Result<std::int64_t> read_integer(sqlite3_stmt* stmt, int index);
Result<double> read_real(sqlite3_stmt* stmt, int index);
Result<std::vector<std::uint8_t>> read_blob(sqlite3_stmt* stmt, int index);
bool is_null(sqlite3_stmt* stmt, int index);
Error integer_out_of_range(std::int64_t value, int index);
Error null_column(int index);

Result<void> bind_null(sqlite3_stmt* stmt, int index);
Result<void> bind_integer(sqlite3_stmt* stmt, int index, std::int64_t value);
Result<void> bind_real(sqlite3_stmt* stmt, int index, double value);
Result<void> bind_text(sqlite3_stmt* stmt, int index, std::string_view value);
Result<void> bind_blob(sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> value);
}  // namespace detail

// How a C++ type is read from a column. Text columns must hold TEXT;
// integers must hold INTEGER and fit the type (bool: any non-zero is true);
// NULL is an error except for std::optional; std::tuple reads consecutive
// columns (of scalar types). A value that does not fit fails with a Database error.
template <class T>
struct ColumnReader;

template <>
struct ColumnReader<std::string> {
  static Result<std::string> read(sqlite3_stmt* s, int i) { return detail::read_text(s, i); }
  static constexpr int width = 1;
};
template <>
struct ColumnReader<bool> {
  static Result<bool> read(sqlite3_stmt* s, int i) {
    const std::int64_t v = TRY(detail::read_integer(s, i));
    return v != 0;
  }
  static constexpr int width = 1;
};
template <std::integral T>
  requires(!std::is_same_v<T, bool>)
struct ColumnReader<T> {
  static Result<T> read(sqlite3_stmt* s, int i) {
    const std::int64_t v = TRY(detail::read_integer(s, i));
    if (!std::in_range<T>(v)) return detail::integer_out_of_range(v, i);
    return static_cast<T>(v);
  }
  static constexpr int width = 1;
};
template <>
struct ColumnReader<double> {
  static Result<double> read(sqlite3_stmt* s, int i) { return detail::read_real(s, i); }
  static constexpr int width = 1;
};
template <>
struct ColumnReader<std::vector<std::uint8_t>> {
  static Result<std::vector<std::uint8_t>> read(sqlite3_stmt* s, int i) { return detail::read_blob(s, i); }
  static constexpr int width = 1;
};
template <class T>
struct ColumnReader<std::optional<T>> {
  static Result<std::optional<T>> read(sqlite3_stmt* s, int i) {
    if (detail::is_null(s, i)) return std::optional<T>();
    return std::optional<T>(TRY(ColumnReader<T>::read(s, i)));
  }
  static constexpr int width = 1;
};
template <class... Ts>
struct ColumnReader<std::tuple<Ts...>> {
  static Result<std::tuple<Ts...>> read(sqlite3_stmt* s, int first) {
    return read_from(s, first, std::index_sequence_for<Ts...>{});
  }
  static constexpr int width = sizeof...(Ts);

 private:
  template <std::size_t... I>
  static Result<std::tuple<Ts...>> read_from(sqlite3_stmt* s, int first, std::index_sequence<I...>) {
    std::tuple<std::optional<Ts>...> parts;
    std::optional<Error> failure;
    auto read_one = [&]<std::size_t K>() {
      if (failure) return;
      using U = std::tuple_element_t<K, std::tuple<Ts...>>;
      Result<U> r = ColumnReader<U>::read(s, first + static_cast<int>(K));
      if (r) {
        std::get<K>(parts).emplace(std::move(r).value());
      } else {
        failure = std::move(r).error();
      }
    };
    (read_one.template operator()<I>(), ...);
    if (failure) return *failure;
    return std::tuple<Ts...>(std::move(*std::get<I>(parts))...);
  }
};

// The current row of a stepping Statement; valid until the next step.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : m_stmt(stmt) {}
  // The column at index (from 0) as T, by the rules of ColumnReader.
  template <class T>
  [[nodiscard]] Result<T> get(int index) const {
    return ColumnReader<T>::read(m_stmt, index);
  }
  // The whole row from column 0: a scalar T or a std::tuple.
  template <class T>
  [[nodiscard]] Result<T> as() const {
    return ColumnReader<T>::read(m_stmt, 0);
  }
  [[nodiscard]] bool is_null(int index) const { return detail::is_null(m_stmt, index); }

 private:
  sqlite3_stmt* m_stmt;
};

// How a C++ value is bound to a numbered parameter: integers (an unsigned
// one above INT64_MAX is refused), bool as 0/1, double, anything viewable
// as text (copied), byte vectors as blobs, std::nullopt / empty optional as NULL.
template <class T>
Result<void> bind_parameter(sqlite3_stmt* s, int index, const T& value) {
  if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
    return detail::bind_null(s, index);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::bind_integer(s, index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    if (!std::in_range<std::int64_t>(value)) {
      return Error(ErrorKind::Database, "Integer parameter ?" + std::to_string(index) + " is out of range");
    }
    return detail::bind_integer(s, index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::bind_real(s, index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return detail::bind_text(s, index, std::string_view(value));
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return detail::bind_blob(s, index, value);
  } else {
    // std::optional<U>
    if (!value.has_value()) return detail::bind_null(s, index);
    return bind_parameter(s, index, *value);
  }
}

class Connection;

// One prepared statement, borrowed from its connection's statement cache and
// given back (reset, bindings cleared) when dropped. Must not outlive its
// Connection. Parameters are numbered (?1, ?2, ...). Used by the thread that
// holds the connection.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds ?index. Failure: a Database error (index out of range, value
  // out of range).
  template <class T>
  [[nodiscard]] Result<void> bind(int index, const T& value) {
    return bind_parameter(m_stmt, index, value);
  }
  // Binds the arguments to ?1, ?2, ... in order.
  template <class... A>
  [[nodiscard]] Result<void> bind_all(const A&... args) {
    int index = 0;
    Result<void> result;
    ((result.has_value() ? void(result = bind(++index, args)) : void()), ...);
    return result;
  }

  // Runs to the next row: true when a row is ready (read it with row()),
  // false when the statement is done. Failure: the Database error.
  [[nodiscard]] Result<bool> step();
  [[nodiscard]] Row row() const { return Row(m_stmt); }
  // Steps to the end and returns the number of rows changed.
  [[nodiscard]] Result<std::int64_t> execute();
  // Resets for another run with the same bindings.
  [[nodiscard]] Result<void> reset();

  [[nodiscard]] sqlite3_stmt* handle() const { return m_stmt; }

 private:
  friend class Connection;
  Statement(detail::StatementCache* cache, std::string sql, sqlite3_stmt* stmt)
      : m_cache(cache), m_sql(std::move(sql)), m_stmt(stmt) {}

  detail::StatementCache* m_cache;
  std::string m_sql;
  sqlite3_stmt* m_stmt;
};

}  // namespace moor::desktop::sql
