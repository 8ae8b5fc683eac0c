// The program's own backup steps reach their modules.

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-desktop/backup_management/default_backup_steps.h"

namespace moor::desktop {
namespace {

TEST(DefaultBackupStepsTest, SiteAndBucketStepsAreFilled) {
  const UiLanguageScope english{kUiEnglish};
  const BackupSteps steps = default_backup_steps(nullptr);
  ASSERT_TRUE(steps.http_site_backup);
  ASSERT_TRUE(steps.s3_backup);
  ASSERT_TRUE(steps.database_dump);

  // The bucket step checks the settings and the secret before any request.
  SourceConfig source;
  source.kind = SourceKind::S3;
  source.host = "bucket-one";
  source.username = "AKIDTEST";
  source.s3.region = "us-east-1";
  source.s3.endpoint = "https://127.0.0.1:9";
  const SecretBuffer none;
  const JobReporter reporter{"job", nullptr, nullptr};
  const Result<ScratchDir> staged = steps.s3_backup(source, none, reporter, {});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().text(), "Enter the secret access key for this S3 connection");
}

}  // namespace
}  // namespace moor::desktop
