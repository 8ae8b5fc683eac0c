/*
 * Translates between the stored setting text and a UiLanguage, and runs one settings query each
 * for reading and saving inside with_connection, so a failure comes back as a Result.
 */
#include "moor-desktop/catalog/ui_language_setting.h"

#include <string>

#include "moor-desktop/catalog/desktop_catalog.h"

namespace moor::desktop {

UiLanguage ui_language_from_setting(std::optional<std::string_view> stored) {
  // The has_value test must come first, since dereferencing an empty optional is undefined.
  return stored.has_value() && *stored == "en" ? kUiEnglish : kUiRussian;
}

std::string_view ui_language_setting_value(UiLanguage language) { return language == kUiRussian ? "ru" : "en"; }

Result<UiLanguage> read_ui_language(DesktopCatalog& catalog) {
  return catalog.with_connection([](sql::Connection& db) -> Result<UiLanguage> {
    const std::optional<std::string> stored =
        TRY(db.query_optional<std::string>("SELECT value FROM settings WHERE key='ui_language'"));
    return ui_language_from_setting(stored);
  });
}

Result<void> save_ui_language(DesktopCatalog& catalog, UiLanguage language) {
  return catalog.with_connection([language](sql::Connection& db) -> Result<void> {
    // A first save inserts the row and a later one overwrites its value, which needs a unique key
    // column.
    TRY(db.execute(
        "INSERT INTO settings(key,value) VALUES('ui_language',?1) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        ui_language_setting_value(language)));
    return ok();
  });
}

}  // namespace moor::desktop
