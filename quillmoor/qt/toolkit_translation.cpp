/*
 * Keeps at most one Qt translator installed, dropping the old one whenever the language changes.
 */
#include "quillmoor/qt/toolkit_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace quillmoor::qt {

void ToolkitTranslation::follow(moor::UiLanguage language) {
  if (m_language == language) return;
  // Recorded before loading, so a failed load is not retried until the language changes.
  m_language = language;
  m_translator.reset();
  if (language != moor::kUiRussian) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  // Qt takes no ownership, so m_translator must keep it alive.
  QCoreApplication::installTranslator(translator.get());
  m_translator = std::move(translator);
}

}  // namespace quillmoor::qt
