// The program's own backup steps reach their modules.

#include <gtest/gtest.h>

#include "moor-desktop/backup_management/default_backup_steps.h"

namespace moor::desktop {
namespace {

TEST(DefaultBackupStepsTest, SiteAndDumpStepsAreFilledAndTheBucketClientIsTheGivenOne) {
  s3::S3ClientTuning tuning;
  tuning.ca_file = "/etc/quillmoor/s3-ca.pem";
  const BackupSteps steps = default_backup_steps(nullptr, tuning);
  ASSERT_TRUE(steps.http_site_backup);
  ASSERT_TRUE(steps.database_dump);
  EXPECT_EQ(steps.s3_client.ca_file, tuning.ca_file);
}

}  // namespace
}  // namespace moor::desktop
