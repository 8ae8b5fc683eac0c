#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace moor::testing {

// Sets an environment variable for a scope and puts the previous value back
// (or removes the variable) when dropped. The environment is process-wide:
// use it only where no other thread reads the variable meanwhile.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (m_old) {
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace moor::testing
