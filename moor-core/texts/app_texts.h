/*
 * Supplies the wording of the shell's messages as compile-time constants, with no functions and no
 * state that changes at run time. In each pair here the Russian text comes first and the English
 * second, so swapping the two strings would still compile but show the wrong language. Parts in
 * braces are slots to be filled with values before display, and a named slot is spelt alike on
 * both sides so that one set of arguments serves either language. Because the constants are
 * inline, several source files can include the header and share one definition.
 */
#pragma once

#include "moor-core/base/text_pair.h"

// The application shell: catalog opening, the command line, the settings and about screens, the
// status bar, shared buttons and size units.
// Each constant is one Russian/English pair; messages are built from these constants so that the
// stored text table, which lists the same constants, always recognises them.

namespace moor::texts {

inline constexpr TextPair kKubernetesConfigurationBackupsPinningRetentionAndIncrementalBackups{
    "Копии конфигурации Kubernetes · закрепление, хранение и инкрементальные копии",
    "Kubernetes configuration backups · pinning, retention and incremental backups"};
inline constexpr TextPair kAbout{"О программе", "About"};
inline constexpr TextPair kWebsite{"Сайт", "Website"};
inline constexpr TextPair kSupportContact{"Поддержка — {}", "Support — {}"};
inline constexpr TextPair kAccessYourData{"Доступ к вашим данным", "Access your data"};
inline constexpr TextPair kInDevelopment{"В разработке", "In development"};
inline constexpr TextPair kApplicationFolderIsUnavailable{
    "Папка приложения недоступна",
    "The application folder is unavailable"};
inline constexpr TextPair kBackToSettings{"К настройкам", "Back to settings"};
// The application's name stays in Cyrillic in the English text too, so English strings cannot be
// assumed to be plain ASCII.
inline constexpr TextPair kOpenDorbi{"Открыть Дорби", "Open Дорби"};
// Shares its English word with kQuitButton but not its Russian one, so the two cannot be merged,
// and the English text alone does not tell which constant it came from.
inline constexpr TextPair kQuitTrayMenu{"Завершить работу", "Quit"};
// The count follows a fixed label, so no plural form has to be chosen: 1 gives "Backups · 1" and 5
// gives "Backups · 5".
inline constexpr TextPair kBackupsCount{"Копий: {}", "Backups · {}"};
// Bytes are whole numbers, so this slot has no precision, unlike the KiB, MiB and GiB texts.
inline constexpr TextPair kSizeBytes{"{size} Б", "{size} B"};
inline constexpr TextPair kCancel{"Отмена", "Cancel"};
inline constexpr TextPair kNewerVersionOfDorbiCreatedThisCatalogOpen{
    "Каталог создан более новой версией приложения «Дорби»; понижение версии запрещено",
    "A newer version of Дорби created this catalog. Open it with that version or later."};
inline constexpr TextPair kAnotherInstanceOfDorbiIsUsingThisCatalog{
    "Каталог уже открыт в другом экземпляре приложения «Дорби»",
    "Another instance of Дорби is using this catalog"};
inline constexpr TextPair kCouldNotOpenCatalog{
    "Каталог недоступен. {error}",
    "Could not open the catalog. {error}"};
inline constexpr TextPair kChooseThisFolder{"Выбрать эту папку", "Choose this folder"};
// The bars make the three forms alternatives. Option names are typed literally, so they stay the
// same in both languages.
inline constexpr TextPair kUsage{
    "Использование: quillmoor-app [--data-dir PATH | --version | --self-check]",
    "Usage: quillmoor-app [--data-dir PATH | --version | --self-check]"};
inline constexpr TextPair kClose{"Закрыть", "Close"};
inline constexpr TextPair kContinue{"Продолжить", "Continue"};
inline constexpr TextPair kCopyPath{"Скопировать путь", "Copy path"};
inline constexpr TextPair kSpecifyPathAfterDataDir{
    "Укажите путь после --data-dir",
    "Specify a path after --data-dir"};
inline constexpr TextPair kLocalDataDirectoryNotFound{
    "Не найден локальный каталог данных",
    "Local data directory not found"};
inline constexpr TextPair kDownloadSize{"Объём загрузки", "Download size"};
inline constexpr TextPair kImplemented{"Реализовано · {}", "Implemented · {}"};
inline constexpr TextPair kFolderOpened{"Папка открыта", "Folder opened"};
// The unit is fixed text, so the number passed must already be in GiB.
inline constexpr TextPair kSizeGib{"{:.1} ГиБ", "{:.1} GiB"};
inline constexpr TextPair kHide{"Скрыть", "Hide"};
inline constexpr TextPair kInvalidParentProcessId{
    "Некорректный PID родительского процесса",
    "Invalid parent process ID"};
inline constexpr TextPair kSizeKib{"{:.1} КиБ", "{:.1} KiB"};
inline constexpr TextPair kInterfaceLanguage{"Язык интерфейса", "Interface language"};
inline constexpr TextPair kDorbiIsUpToDate{"Установлена актуальная версия", "Дорби is up to date"};
inline constexpr TextPair kSizeMib{"{:.1} МиБ", "{:.1} MiB"};
inline constexpr TextPair kMib{"МиБ", "MiB"};
inline constexpr TextPair kOpeningCatalog{"Открываем каталог", "Opening catalog"};
inline constexpr TextPair kOpeningFolder{"Открываем папку", "Opening folder"};
inline constexpr TextPair kPathCopied{"Путь скопирован", "Path copied"};
// No unit appears in the text, so both arguments must bring their own, as in "512 MiB of the 100
// GiB limit".
inline constexpr TextPair kAmountOfTotalLimit{"{amount} из лимита {total}", "{amount} of the {total} limit"};
inline constexpr TextPair kProjectsCount{"Проектов: {}", "Projects · {}"};
inline constexpr TextPair kQuitButton{"Выйти", "Quit"};
// The marker depends on the language, so a search for "[redacted]" alone misses Russian messages.
inline constexpr TextPair kRedacted{"[скрыто]", "[redacted]"};
inline constexpr TextPair kRefreshingCatalog{"Обновляем каталог", "Refreshing catalog"};
inline constexpr TextPair kSettings{"Настройки", "Settings"};
inline constexpr TextPair kTooManyArguments{"Слишком много аргументов", "Too many arguments"};
inline constexpr TextPair kVersionHistory{"История версий", "Version history"};
inline constexpr TextPair kViewChanges{"Смотреть изменения", "View changes"};
inline constexpr TextPair kCouldNotOpenWebsiteInYourBrowser{
    "Не удалось открыть сайт в браузере",
    "Could not open the website in your browser"};

}  // namespace moor::texts
