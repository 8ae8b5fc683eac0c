#pragma once

#include <memory>
#include <optional>

#include <QTranslator>

#include "moor-core/base/ui_language.h"

namespace quillmoor::qt {

// The toolkit's own texts (the file and folder choosers, the menus of text
// inputs) in the interface language: Qt's catalogue qtbase_ru for Russian,
// none for English, the toolkit's own language. Main thread, after the
// application exists.
class ToolkitTranslation {
 public:
  // Installs or removes the catalogue so that it matches `language`; nothing
  // when it already does. Widgets made afterwards read the new texts. A
  // catalogue that cannot be loaded (the package is missing) leaves the
  // toolkit's texts in English.
  void follow(moor::UiLanguage language);

 private:
  std::optional<moor::UiLanguage> m_language;
  // Installed while present; removes itself from the application when it goes.
  std::unique_ptr<QTranslator> m_translator;
};

}  // namespace quillmoor::qt
