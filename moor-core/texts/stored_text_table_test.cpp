/*
 * Checks the stored text table row by row and then the lookup built on it. The table tests pin its
 * size and a few positions, and require both sides of every row to agree in form. The lookup tests
 * run localize_text under a chosen thread language, with current texts, texts that must come back
 * untouched and older wordings. Row order matters to them, because an English text that stands in
 * two rows must get the Russian side of the earlier row.
 */
#include "moor-core/texts/stored_text_table.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/texts/stored_texts.h"

namespace moor {
namespace {

// Copies the result while the language scope is still alive, because localize_text takes its
// language from the thread. The copy also frees the caller from the lifetime of the argument,
// which the returned view may point into.
std::string localized(std::string_view text, UiLanguage language) {
  UiLanguageScope scope(language);
  return std::string(localize_text(text));
}

// Collects each placeholder with its braces, keeping repeats, and sorts them so that the two
// languages may place them in a different order. "Папка архивов {} недоступна ({error})" gives
// "{error}", "{}", because "e" is a lower byte than "}".
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> found;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    std::size_t close = text.find('}', open);
    // With no closing brace after this point, later opening braces have none either, so the scan
    // can end.
    if (close == std::string_view::npos) break;
    found.emplace_back(text.substr(open, close - open + 1));
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool has_cyrillic(std::string_view text) {
  // Cyrillic letters are encoded with lead bytes 0xD0 and 0xD1.
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Plain char may be signed, and 0xD0 would then read as -48 and never equal 208. The cast
    // makes the comparison hold on every platform.
    auto byte = static_cast<unsigned char>(c);
    return byte == 0xD0 || byte == 0xD1;
  });
}

TEST(StoredTextTableTest, HoldsEveryRowInLookupOrder) {
  // A wrong size ends the test here, before the fixed indexes below are read.
  ASSERT_EQ(kStoredTextTable.size(), 721u);
  EXPECT_EQ(kStoredTextTable.front().en, texts::kCouldNotApplyBackupRetentionPolicy.en);
  // Indexes 78 and 521 hold the two Russian sides of "Quit". The lookup cases below expect the
  // first of them, so moving either row can change what users see.
  EXPECT_EQ(kStoredTextTable[78].ru, "Завершить работу");
  EXPECT_EQ(kStoredTextTable[521].ru, "Выйти");
  EXPECT_EQ(kStoredTextTable.back().en, texts::kPackageIsForDifferentApp.en);
}

// A row whose sides disagree is a message that reads differently, or loses its values, in the
// other language.
TEST(StoredTextTableTest, BothSidesOfEveryRowAreTheSameMessage) {
  for (std::size_t i = 0; i < kStoredTextTable.size(); ++i) {
    const TextPair& row = kStoredTextTable[i];
    // Rows are reported counting from 1, so index 78 appears as row 79.
    SCOPED_TRACE(::testing::Message() << "row " << i + 1 << ": " << row.en);
    // The two emptiness checks must end the test on failure, because front() and back() on an
    // empty view are undefined. The checks after them only record a failure, so the remaining rows
    // are still examined.
    ASSERT_FALSE(row.ru.empty());
    ASSERT_FALSE(row.en.empty());
    EXPECT_NE(row.ru, row.en);
    EXPECT_TRUE(has_cyrillic(row.ru));
    // Names and format marks count too: "{error}" does not pair with "{error:#}" or "{}".
    EXPECT_EQ(placeholders(row.ru), placeholders(row.en));
    // A leading space or a final newline is allowed only when both sides have it, so joined texts
    // keep the same spacing in either language.
    EXPECT_EQ(row.ru.front() == ' ', row.en.front() == ' ');
    EXPECT_EQ(row.ru.back() == '\n', row.en.back() == '\n');
    EXPECT_NE(row.ru.back(), ' ');
    EXPECT_NE(row.en.back(), ' ');
  }
}

TEST(LocalizeTextTest, FindsEitherSideAndAnswersInTheThreadLanguage) {
  struct Case {
    const char* name;
    std::string_view text;
    UiLanguage language;
    std::string_view expect;
  };
  // The case with 7 passes a bare number and expects the English side, so the lookup must not
  // accept kUiEnglish as the only value for English.
  const Case cases[] = {
      {"English in, Russian out", "Archive deleted", kUiRussian, "Архив удалён"},
      {"English stays English", "Archive deleted", kUiEnglish, "Archive deleted"},
      {"Russian in, English out", "Архив удалён", kUiEnglish, "Archive deleted"},
      {"Russian stays Russian", "Архив удалён", kUiRussian, "Архив удалён"},
      {"any non-zero flag is English", "Архив удалён", 7, "Archive deleted"},
      {"template keeps its placeholder", "Could not apply the backup retention policy: {error:#}", kUiRussian,
       "Не удалось применить политику хранения: {error:#}"},
      {"template back to English", "Папка архивов {} недоступна ({error})", kUiEnglish,
       "The archive folder {} is unavailable ({error})"},
      {"multi-line notes", texts::kLogicalDumpRestoreNotes.en, kUiRussian, texts::kLogicalDumpRestoreNotes.ru},
      // One English text in two rows: the earlier row gives the Russian side.
      {"Quit: first row", "Quit", kUiRussian, "Завершить работу"},
      {"Quit: later row still found", "Выйти", kUiEnglish, "Quit"},
      {"Quit: later row in Russian", "Выйти", kUiRussian, "Выйти"},
      {"dump over SSH: first row", "Database dump over SSH", kUiRussian, "Дамп БД по SSH"},
      {"dump over SSH: later row", "Дамп БД через SSH", kUiEnglish, "Database dump over SSH"},
      {"Import project: first row", "Import project", kUiRussian, "Импортировать проект"},
      {"Import project: later row", "Импорт проекта", kUiEnglish, "Import project"},
      {"catalog in use", "Another instance of Дорби is using this catalog", kUiRussian,
       "Каталог уже открыт в другом экземпляре приложения «Дорби»"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(localized(c.text, c.language), c.expect);
  }
}

TEST(LocalizeTextTest, ReturnsTheArgumentItselfWhenNothingMatchesExactly) {
  const std::string_view unmatched[] = {
      "Archive deleted ",                                        // trailing space
      "archive deleted",                                         // case
      "Could not apply the backup retention policy: disk full",  // formatted template
      "Could not delete archive 3f2a",                           // formatted template
      "Архив удалён.",
      "",
  };
  for (std::string_view text : unmatched) {
    SCOPED_TRACE(text);
    for (UiLanguage language : {kUiRussian, kUiEnglish}) {
      UiLanguageScope scope(language);
      std::string_view result = localize_text(text);
      // Comparing the pointer as well as the length proves that the view is the argument itself; a
      // copy or a table constant with equal bytes would fail.
      EXPECT_EQ(result.data(), text.data());
      EXPECT_EQ(result.size(), text.size());
    }
  }
}

TEST(LocalizeTextTest, OlderTextsMapToTheirCurrentPair) {
  struct Case {
    std::string_view stored;
    std::string_view ru;
    std::string_view en;
  };
  // The last two cases store the same older message in Russian and in English. Both must lead to
  // one current pair, so the answer does not depend on the language in which the text was stored.
  const Case cases[] = {
      {"QuillMoor closed before the backup could be confirmed. Run the backup again.",
       "Программа закрылась до завершения. Готовая копия не подтверждена; запустите задание заново.",
       "Дорби closed before the backup could be confirmed. Run the backup again."},
      {"The SFTP file content changed after a disconnect. QuillMoor stopped the backup",
       "SFTP: начало файла изменилось после обрыва; копия отменена",
       "The SFTP file content changed after a disconnect. Дорби stopped the backup"},
      {"QuillMoor не может подключиться к SSH-агенту. Проверьте, доступен ли агент в окружении запуска приложения",
       "Приложение не может подключиться к SSH-агенту. Проверьте, доступен ли агент в окружении запуска приложения",
       "Дорби cannot connect to the SSH agent. Check that the agent is available in the app's launch environment"},
      {"QuillMoor cannot connect to the SSH agent. Check that the agent is available in the app's launch "
       "environment",
       "Приложение не может подключиться к SSH-агенту. Проверьте, доступен ли агент в окружении запуска приложения",
       "Дорби cannot connect to the SSH agent. Check that the agent is available in the app's launch environment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(localized(c.stored, kUiRussian), c.ru);
    EXPECT_EQ(localized(c.stored, kUiEnglish), c.en);
    // Only the exact older text is recognised.
    std::string changed = std::string(c.stored) + ".";
    EXPECT_EQ(localized(changed, kUiRussian), changed);
  }
}

}  // namespace
}  // namespace moor
