#pragma once

#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/ui_language.h"

namespace moor::desktop {

class DesktopCatalog;

// The catalog setting `ui_language`: exactly "en" is English; any other value,
// or no row, is Russian.
[[nodiscard]] UiLanguage ui_language_from_setting(std::optional<std::string_view> stored);
// The value stored for a language: "en" for English, "ru" for Russian.
[[nodiscard]] std::string_view ui_language_setting_value(UiLanguage language);

// Reads the setting row under the catalog's connection lock; a poisoned lock
// or a database failure is an error.
[[nodiscard]] Result<UiLanguage> read_ui_language(DesktopCatalog& catalog);
// Inserts or updates the setting row under the catalog's connection lock.
[[nodiscard]] Result<void> save_ui_language(DesktopCatalog& catalog, UiLanguage language);

}  // namespace moor::desktop
