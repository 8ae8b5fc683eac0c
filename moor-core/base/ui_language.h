#pragma once

#include <cstdint>

namespace moor {

// The per-thread interface language: 0 Russian, anything else English (only 0
// and 1 are ever stored). Every thread starts with 0. Thread-local, so no lock;
// a thread that works on behalf of another is handed the value explicitly.
using UiLanguage = std::uint8_t;
inline constexpr UiLanguage kUiRussian = 0;
inline constexpr UiLanguage kUiEnglish = 1;

[[nodiscard]] UiLanguage current_ui_language();
// The calling thread's flag place, for code that saves and restores it.
[[nodiscard]] UiLanguage& ui_language_slot();

// Sets the thread's language for a piece of work and puts the old value back
// on every way out.
class UiLanguageScope {
 public:
  explicit UiLanguageScope(UiLanguage language);
  ~UiLanguageScope();
  UiLanguageScope(const UiLanguageScope&) = delete;
  UiLanguageScope& operator=(const UiLanguageScope&) = delete;

 private:
  UiLanguage m_previous;
};

}  // namespace moor
