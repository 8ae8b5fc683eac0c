#include "moor-desktop/catalog/ui_language_setting.h"

namespace moor::desktop {

UiLanguage ui_language_from_setting(std::optional<std::string_view> stored) {
  return stored.has_value() && *stored == "en" ? kUiEnglish : kUiRussian;
}

std::string_view ui_language_setting_value(UiLanguage language) {
  return language == kUiRussian ? "ru" : "en";
}

}  // namespace moor::desktop
