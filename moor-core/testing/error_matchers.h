#pragma once

#include <ostream>
#include <string>
#include <utility>

#include <gmock/gmock.h>

#include "moor-core/base/result.h"

// GoogleMock matchers that ask an error what it is the way production code
// does: by its kind, its reason and its text, never by a bare "it failed".
namespace moor::testing {

namespace detail {

inline const Error* error_of(const Error& error) { return &error; }
template <class T>
const Error* error_of(const Result<T>& result) {
  return result.has_value() ? nullptr : &result.error();
}

class FailsWithMatcher {
 public:
  FailsWithMatcher(ErrorKind kind, ::testing::Matcher<const std::string&> text)
      : m_kind(kind), m_text(std::move(text)) {}

  template <class R>
  bool MatchAndExplain(const R& value, ::testing::MatchResultListener* listener) const {
    const Error* error = error_of(value);
    if (error == nullptr) {
      *listener << "which succeeded";
      return false;
    }
    *listener << "whose error is " << error_kind_name(error->kind()) << " \"" << error->chain_text() << "\"";
    return error->kind() == m_kind && m_text.Matches(error->text());
  }
  void DescribeTo(std::ostream* os) const {
    *os << "fails with kind " << error_kind_name(m_kind) << " and a text that ";
    m_text.DescribeTo(os);
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not fail with kind " << error_kind_name(m_kind) << " and a text that ";
    m_text.DescribeTo(os);
  }

 private:
  ErrorKind m_kind;
  ::testing::Matcher<const std::string&> m_text;
};

class HasReasonMatcher {
 public:
  explicit HasReasonMatcher(ErrorReason reason) : m_reason(reason) {}

  template <class R>
  bool MatchAndExplain(const R& value, ::testing::MatchResultListener* listener) const {
    const Error* error = error_of(value);
    if (error == nullptr) {
      *listener << "which succeeded";
      return false;
    }
    *listener << "whose error chain is \"" << error->chain_text() << "\"";
    return error->has_reason(m_reason);
  }
  void DescribeTo(std::ostream* os) const {
    *os << "is an error with reason " << error_reason_name(m_reason) << " in its chain";
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "is not an error with reason " << error_reason_name(m_reason) << " in its chain";
  }

 private:
  ErrorReason m_reason;
};

}  // namespace detail

// Matches a failed Result<T> (or an Error) whose own kind is `kind` and whose
// own text (not its causes') matches `text`: a string for equality, or a
// matcher such as HasSubstr("…").
inline auto FailsWith(ErrorKind kind, ::testing::Matcher<const std::string&> text) {
  return ::testing::MakePolymorphicMatcher(detail::FailsWithMatcher(kind, std::move(text)));
}

// Matches a failed Result<T> (or an Error) whose error or any of its causes
// has `reason` (Error::has_reason).
inline auto HasReason(ErrorReason reason) {
  return ::testing::MakePolymorphicMatcher(detail::HasReasonMatcher(reason));
}

}  // namespace moor::testing
