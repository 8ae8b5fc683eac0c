/*
 * Checks the label texts and byte sizes in English and Russian, and the schedule form in both
 * directions: text to setting, and saved schedule to text. Expected strings are literal, so the
 * checks of localised text first set the interface language with a scope object. The table tests
 * name the failing row through a trace or a streamed value.
 */
#include "quillmoor/app/project_labels.h"

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/schedule_form.h"
#include "quillmoor/app/views.h"

namespace quillmoor {
namespace {

TEST(ProjectLabelsTest, ByteSizesStepBy1024WithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    const char* en;
    const char* ru;
  };
  // The rows sit on both sides of a step: 1023 stays in bytes and 1024 becomes 1.0 KiB. 1073741823
  // is one byte short of a GiB and rounds to 1024.0 MiB, so the unit has to be picked from the
  // unrounded size.
  const Case cases[] = {
      {0, "0 B", "0 Б"},
      {1023, "1023 B", "1023 Б"},
      {1024, "1.0 KiB", "1.0 КиБ"},
      {1536, "1.5 KiB", "1.5 КиБ"},
      {1048576, "1.0 MiB", "1.0 МиБ"},
      {1073741823, "1024.0 MiB", "1024.0 МиБ"},
      {1073741824, "1.0 GiB", "1.0 ГиБ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    {
      // The inner block ends the English scope before the Russian one begins, so the two do not
      // nest here.
      moor::UiLanguageScope en(moor::kUiEnglish);
      EXPECT_EQ(format_bytes(c.bytes), c.en);
    }
    moor::UiLanguageScope ru(moor::kUiRussian);
    EXPECT_EQ(format_bytes(c.bytes), c.ru);
  }
}

TEST(ProjectLabelsTest, ConnectionKindsHaveShortLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"http", "HTTP / HTTPS"},
      {"ftp", "FTP"},
      {"ftps", "FTPS"},
      {"sftp", "SSH / SFTP"},
      {"s3", "S3"},
      {"kubernetes", "Kubernetes"},
      {"database", "База данных"},
      {"local", "Локальная папка"},
      {"gopher", "Подключение"},
  };
  moor::UiLanguageScope ru(moor::kUiRussian);
  for (const auto& [kind, label] : cases) {
    moor::Profile p;
    // Parses stored text instead of naming an enum value, so the table can also hold a kind such
    // as gopher, which must yield the general label and not fail.
    p.source.kind = moor::StoredKind<moor::SourceKind>::parse(kind);
    EXPECT_EQ(connection_kind_label(p), label) << kind;
  }
  // Opened while the Russian scope is still alive; the newer scope decides the language from here
  // on.
  moor::UiLanguageScope en(moor::kUiEnglish);
  moor::Profile p;
  p.source.kind = moor::SourceKind::Database;
  EXPECT_EQ(connection_kind_label(p), "Database");
}

TEST(ProjectLabelsTest, ArchiveSummaryAddsPartialSkippedAndDatabaseInThatOrder) {
  moor::Snapshot s;
  s.bytes = 2048;
  s.file_count = 12;
  moor::UiLanguageScope en(moor::kUiEnglish);
  EXPECT_EQ(archive_summary_text(s), "2.0 KiB · file count 12");
  s.web = moor::WebSummary{10, 2, true, "index.html"};
  s.excluded = 3;
  // The optional needs a value before its name can be set on the next line.
  s.database = moor::DatabaseSummary{};
  s.database->name = "shop";
  EXPECT_EQ(archive_summary_text(s), "2.0 KiB · file count 12 · partial backup · skipped 3 · database shop");
  moor::UiLanguageScope ru(moor::kUiRussian);
  EXPECT_EQ(archive_summary_text(s), "2.0 КиБ · 12 файлов · неполная копия · пропущено 3 · БД shop");
}

TEST(ScheduleFormTest, ParsesDaysAndTimeOrSaysWhatIsWrong) {
  struct Case {
    const char* days;
    const char* time;
    const char* error;  // nullptr: accepted
    // Stays 0 in the rejected rows, where it is not read.
    std::uint16_t every_days = 0;
  };
  // 65535 is the largest value every_days can hold and 65536 is one past it. On the time side,
  // 3:00 fails on its length, 24:00 has the right shape but no such hour exists, and 03-00 fails
  // on its separator.
  const Case cases[] = {
      {"+7", "03:00", nullptr, 7},
      {" 7 ", "03:00 ", nullptr, 7},
      {"65535", "23:59", nullptr, 65535},
      {"0", "03:00", "Enter a whole number of days from 1 to 65535"},
      {"-1", "03:00", "Enter a whole number of days from 1 to 65535"},
      {"65536", "03:00", "Enter a whole number of days from 1 to 65535"},
      {"", "03:00", "Enter a whole number of days from 1 to 65535"},
      {"+", "03:00", "Enter a whole number of days from 1 to 65535"},
      {"1", "3:00", "Enter a time in HH:MM format, for example 03:00"},
      {"1", "24:00", "Enter a time in HH:MM format, for example 03:00"},
      {"1", "03-00", "Enter a time in HH:MM format, for example 03:00"},
  };
  moor::UiLanguageScope en(moor::kUiEnglish);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.days) + " / " + c.time);
    auto parsed = parse_schedule_form(ScheduleForm{true, c.days, c.time});
    if (c.error) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text(), c.error);
      // The checks below need a successful result, so a rejected row ends here.
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    // There are two layers: the outer result says the form was valid, the inner optional that it
    // asks for a schedule.
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ((*parsed)->every_days, c.every_days);
  }
  // Both fields are unreadable on purpose: a disabled form is accepted without looking at them.
  auto off = parse_schedule_form(ScheduleForm{false, "garbage", "garbage"});
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->has_value()) << "a disabled form removes the schedule";
}

TEST(ScheduleFormTest, FormOfASavedScheduleOrTheDefaults) {
  ScheduleForm none = schedule_form_from_schedule(std::nullopt);
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.every_days, "1");
  EXPECT_EQ(none.run_at, "03:00");
  moor::desktop::BackupSchedule saved;
  saved.every_days = 14;
  // Single-digit hour and minute, so the expected 04:05 also proves the zero padding.
  saved.run_at = *moor::desktop::TimeOfDay::from_hms(4, 5, 0);
  ScheduleForm form = schedule_form_from_schedule(saved);
  EXPECT_TRUE(form.enabled);
  EXPECT_EQ(form.every_days, "14");
  EXPECT_EQ(form.run_at, "04:05");
}

}  // namespace
}  // namespace quillmoor
