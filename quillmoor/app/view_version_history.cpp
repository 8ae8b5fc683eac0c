/*
 * Builds the version history screen from a table compiled into the program. Each release becomes a
 * card with its version in bold and one bulleted row per note, in the order of the table. Nothing
 * sorts the entries, so a new release has to be added at the top.
 */
#include <array>
#include <string_view>
#include <vector>

#include "quillmoor/app/views.h"

// The version history screen: a fixed table of releases, newest first.
namespace quillmoor {
namespace {

// The views point at string literals, which live as long as the program. Text built at run time
// must not be put here.
struct Release {
  std::string_view version;
  std::vector<std::pair<std::string_view, std::string_view>> notes;  // Russian, English
};

// The table is built on the first call and kept, so the returned reference stays valid between
// calls.
const std::vector<Release>& releases() {
  static const std::vector<Release> table = {
      {"0.2.7",
       {{"Окно работает с каталогом в фоне", "The window works with the catalog in the background"},
        {"Значок в области уведомлений", "Notification-area icon"}}},
      {"0.2.6", {{"Копии конфигурации Kubernetes", "Kubernetes configuration backups"}}},
      {"0.2.5", {{"Инкрементальные копии", "Incremental backups"}, {"Закрепление копий", "Pinned backups"}}},
      {"0.2.4", {{"Резервные копии бакетов S3", "S3 bucket backups"}}},
      {"0.2.3", {{"Дампы MySQL, MariaDB и PostgreSQL", "MySQL, MariaDB and PostgreSQL dumps"}}},
      {"0.2.2", {{"Отрисовка страниц в браузере", "Pages rendered in a browser"}}},
      {"0.2.1", {{"Офлайн-копия сайта", "Offline copy of a site"}}},
      {"0.2.0", {{"Копирование сайтов по HTTP(S)", "Website copies over HTTP(S)"}}},
      {"0.1.9", {{"Возобновление загрузок по FTP", "Resumed FTP downloads"}}},
      {"0.1.8", {{"Параллельные загрузки SFTP", "Parallel SFTP downloads"}}},
      {"0.1.7", {{"Расписание копий", "Backup schedules"}}},
      {"0.1.6", {{"Восстановление архивов", "Archive restore"}}},
      {"0.1.5", {{"Проверка архивов", "Archive verification"}}},
      {"0.1.4", {{"Журнал заданий", "Job log"}}},
      {"0.1.2", {{"Первый выпуск", "First release"}}},
  };
  return table;
}

}  // namespace

Element view_version_history(moor::UiLanguage language) {
  std::vector<Element> cards;
  for (const Release& release : releases()) {
    std::vector<Element> lines;
    lines.push_back(text(std::string(release.version)).with_face(Face::InterBold).with_size(18));
    // Every note carries both languages, and any language other than Russian gets the English
    // text. The view is copied into a string because the element owns its text.
    for (const auto& [ru, en] : release.notes)
      lines.push_back(row({text("•").with_size(14).with_tone(Tone::Muted),
                           text(std::string(language == moor::kUiRussian ? ru : en)).with_size(14)})
                          .with_spacing(8));
    cards.push_back(card(column(std::move(lines)).with_spacing(8)));
  }
  return column(std::move(cards)).with_spacing(14).fill_width();
}

}  // namespace quillmoor
