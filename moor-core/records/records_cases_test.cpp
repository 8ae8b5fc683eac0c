// The table-driven cases of the secret, project-file and Kubernetes records
// (cases/*.jsonl, format in moor-core/testing/record_cases.h).
#include <gtest/gtest.h>

#include "moor-core/records/http_secrets.h"
#include "moor-core/records/kubernetes_records.h"
#include "moor-core/records/project_file.h"
#include "moor-core/testing/record_cases.h"
#include "moor-core/testing/temp_dir.h"

namespace moor {
namespace {

TEST(RecordCasesTest, SecretsProjectFileAndKubernetesRecords) {
  // Referencing the decoders keeps their registrations linked in.
  ASSERT_TRUE(decode_http_secrets("{}"));
  ASSERT_FALSE(decode_kubernetes_archive_index("{}"));
  ASSERT_FALSE(decode_project_file("{}"));
  moor::testing::expect_record_cases({moor::testing::source_dir() / "moor-core/records/cases"});
}

}  // namespace
}  // namespace moor
