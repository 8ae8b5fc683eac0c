/*
 * Checks how a job's error is turned into the text the user meets. A table compares the described
 * text for errors with and without a disk-full cause, and a second language shows that the fixed
 * text is looked up at the time of the call. The other test looks at the error object itself: its
 * kind, reason and causes.
 */
#include "moor-core/storage/disk_full.h"

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/error_matchers.h"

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
  // The first case buries ENOSPC under three contexts, so looking at the outermost error alone
  // would miss it. The EIO case shows the order of a kept chain: the newest context first, the
  // system's text last.
  const Case cases[] = {
      {"third cause is ENOSPC", Error::from_errno(ENOSPC).context("write").context("copy").context("Backup failed"),
       disk_full},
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

TEST(DiskFullTest, AJobErrorIsTheErrorItselfUnlessTheDiskWasFull) {
  UiLanguageScope english(kUiEnglish);
  const Error other = Error::from_errno(EIO).context("write");
  const Error same = job_error(other);
  EXPECT_EQ(same.chain_text(), other.chain_text());
  // The context "write" is the outer error, so the system code sits one step down, in its cause.
  EXPECT_EQ(same.cause()->os_code(), EIO) << "the causes stay for the code that asks them";

  // The fixed text replaces the chain but keeps what the error is.
  const Error full = job_error(Error::from_errno(ENOSPC).context("write", ErrorKind::Other));
  // The context was given the kind Other, and the replacement takes over that outer kind.
  EXPECT_THAT(full, testing::FailsWith(ErrorKind::Other, ::testing::HasSubstr("The disk is full")));
  EXPECT_THAT(full, testing::HasReason(ErrorReason::DiskFull));
  EXPECT_EQ(full.cause(), nullptr);
  // The replacement is still recognised as disk-full without any causes, so passing it through
  // job_error again gives the same text.
  EXPECT_TRUE(is_disk_full(full));
}

}  // namespace
}  // namespace moor::storage
