/*
 * Keeps the interface language in one thread-local variable; nested scopes must end in reverse
 * order, since each restores what it found.
 */
#include "moor-core/base/ui_language.h"

namespace moor {
namespace {
thread_local UiLanguage t_ui_language = kUiRussian;
}

UiLanguage current_ui_language() { return t_ui_language; }

UiLanguage& ui_language_slot() { return t_ui_language; }

UiLanguageScope::UiLanguageScope(UiLanguage language) : m_previous(t_ui_language) { t_ui_language = language; }

UiLanguageScope::~UiLanguageScope() { t_ui_language = m_previous; }

}  // namespace moor
