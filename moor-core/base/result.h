#pragma once

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "moor-core/base/error.h"

namespace moor {

namespace detail {
[[noreturn]] void result_value_of_error(const Error& error);
}

// The value of a fallible call: a T or an Error. The API follows
// std::expected (has_value, value, error, operator*, value_or, and_then,
// transform); an Error converts implicitly, so `return Error(...)` works.
// value() on an error aborts the process with the error's report: callers
// test first or use TRY.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& value) : m_v(std::in_place_index<0>, value) {}          // NOLINT
  Result(T&& value) : m_v(std::in_place_index<0>, std::move(value)) {}    // NOLINT
  Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : m_v(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  [[nodiscard]] bool has_value() const { return m_v.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    check();
    return std::get<0>(m_v);
  }
  const T& value() const& {
    check();
    return std::get<0>(m_v);
  }
  T&& value() && {
    check();
    return std::get<0>(std::move(m_v));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const Error& error() const& { return std::get<1>(m_v); }
  [[nodiscard]] Error&& error() && { return std::get<1>(std::move(m_v)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(m_v) : static_cast<T>(std::forward<U>(fallback));
  }

  template <class F>
  auto and_then(F&& f) && {
    using R = std::invoke_result_t<F, T&&>;
    if (!has_value()) return R(std::move(*this).error());
    return std::forward<F>(f)(std::move(*this).value());
  }
  template <class F>
  auto transform(F&& f) && {
    using U = std::invoke_result_t<F, T&&>;
    if (!has_value()) return Result<U>(std::move(*this).error());
    return Result<U>(std::forward<F>(f)(std::move(*this).value()));
  }

 private:
  void check() const {
    if (!has_value()) detail::result_value_of_error(std::get<1>(m_v));
  }
  std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool has_value() const { return !m_error.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {
    if (m_error) detail::result_value_of_error(*m_error);
  }
  [[nodiscard]] const Error& error() const& { return *m_error; }
  [[nodiscard]] Error&& error() && { return std::move(*m_error); }

 private:
  std::optional<Error> m_error;
};

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

}  // namespace moor

// TRY(expr): evaluates a Result; on error returns the error from the enclosing
// function (whose return type must be constructible from Error), otherwise
// yields the value (nothing for Result<void>). Uses a GNU statement
// expression, so it cannot be used in a coroutine: use CO_TRY there.
#define TRY(...)                                                                   \
  __extension__({                                                                  \
    auto&& moor_try_result_ = (__VA_ARGS__);                                       \
    if (!moor_try_result_.has_value()) return std::move(moor_try_result_).error(); \
    std::move(moor_try_result_).value();                                           \
  })

// CO_TRY(var, expr): the coroutine form; declares `var` from the value.
#define CO_TRY(var, ...)                                                              \
  auto moor_co_try_##var = (__VA_ARGS__);                                             \
  if (!moor_co_try_##var.has_value()) co_return std::move(moor_co_try_##var).error(); \
  auto var = std::move(moor_co_try_##var).value()

// MUST(expr): the value, or the process aborts with the error's report. For
// invariants and tests, never for outside input.
#define MUST(...) ((__VA_ARGS__).value())
