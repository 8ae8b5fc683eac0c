#include "moor-core/storage/disk_full.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"

namespace moor::storage {
namespace {

TEST(DiskFullTest, AnyDiskFullCauseGivesTheFixedText) {
  struct Case {
    const char* name;
    Error error;
    std::string expected;
  };
  const std::string disk_full =
      "The disk is full or its quota was exceeded. Free up space and run the job again. Earlier archives are "
      "still available.";
  UiLanguageScope english(kUiEnglish);
  const Case cases[] = {
      {"third cause is ENOSPC",
       Error::from_errno(ENOSPC).context("write").context("copy").context("Backup failed"), disk_full},
      {"quota exceeded", Error::from_errno(EDQUOT), disk_full},
      {"other system error keeps its chain", Error::from_errno(EIO).context("write").context("Backup failed"),
       "Backup failed: write: Input/output error (os error 5)"},
      {"plain message", Error("Something broke"), "Something broke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_job_error(c.error), c.expected);
  }
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(describe_job_error(Error::from_errno(ENOSPC)),
            "Диск заполнен или превышена дисковая квота. Освободите место и повторите задание; предыдущие архивы "
            "сохранены.");
}

}  // namespace
}  // namespace moor::storage
