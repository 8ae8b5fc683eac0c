// A "kubernetes" project's whole backup job: Debian's kubectl 1.20 against
// the project's small API server on loopback, the archive step and the
// catalog real. With the incremental policy the next job hands the newest
// archive to the walk, which keeps the unchanged objects' encrypted files.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "moor-core/kubernetes/kubernetes_test_support.h"
#include "moor-core/snapshot/archive_reader.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/kube_api_peer.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/credentials/credential_services.h"

namespace moor::desktop {
namespace {

using test::BackupJobFixture;
using test::JobRun;

json::Value resource(const char* name, const char* kind, bool namespaced) {
  // The verbs the walk asks a resource for before it lists it.
  const std::vector<std::string> verbs = {"create", "delete", "get", "list"};
  return json::Value::Object{{"name", name},
                             {"kind", kind},
                             {"namespaced", namespaced},
                             {"verbs", json::Value::Array(verbs.begin(), verbs.end())}};
}

json::Value object(const char* name, const char* ns, const char* value) {
  json::Value::Object metadata{{"name", name}, {"uid", std::string("uid-") + name}, {"resourceVersion", "7"}};
  if (ns != nullptr) metadata["namespace"] = ns;
  json::Value::Object out{{"metadata", std::move(metadata)}};
  if (value != nullptr) out["data"] = json::Value::Object{{"k", value}};
  return out;
}

// One namespace and two config maps; `b_value` is what changes between runs.
json::Value cluster(const char* b_value) {
  json::Value::Object documents{
      {"/api/v1", json::Value::Object{{"resources", json::Value::Array{resource("namespaces", "Namespace", false),
                                                                       resource("configmaps", "ConfigMap", true)}}}},
      {"/apis", json::Value::Object{{"groups", json::Value::Array{}}}},
  };
  json::Value::Object lists{
      {"/api/v1/namespaces", json::Value::Array{object("default", nullptr, nullptr)}},
      {"/api/v1/configmaps", json::Value::Array{object("a", "default", "same"), object("b", "default", b_value)}},
  };
  return json::Value::Object{{"documents", documents}, {"lists", lists}};
}

class KubernetesBackupJobTest : public BackupJobFixture {
 protected:
  void SetUp() override {
    m_kubectl = moor::testing::test_kubectl();
    MOOR_REQUIRE(m_kubectl, "kubectl is not unpacked (scripts/install-test-tools.sh)");
  }

  // Points the project at a server for `cluster_doc` and runs one job.
  JobRun run_against(const json::Value& cluster_doc) {
    moor::testing::KubeApiPeer peer(cluster_doc);
    EXPECT_TRUE(peer.started());
    save_project(kubernetes::testing_support::kube_source(peer.kubeconfig().string(), "test", m_kubectl->string()),
                 kKubernetesCredentialService, "correct horse battery");
    return run_job();
  }

  // The archive's files with their digests, by path.
  static std::map<std::string, std::string> files_of(const Snapshot& snapshot) {
    const auto opened =
        MUST(snapshot::check_snapshot_archive(snapshot.path, nullptr, std::nullopt, source::archive_check_table()));
    std::map<std::string, std::string> out;
    for (const FileRecord& file : opened.manifest.files) out[file.path] = file.sha256;
    return out;
  }

  std::optional<std::filesystem::path> m_kubectl;
};

TEST_F(KubernetesBackupJobTest, AJobArchivesTheClusterAndTheNextReusesItsUnchangedObjects) {
  set_policy(std::nullopt, true);
  const JobRun first = run_against(cluster("one"));
  const std::optional<Snapshot> first_snapshot = MUST(first.outcome);
  ASSERT_TRUE(first_snapshot.has_value());
  EXPECT_EQ(first.job.status, JobStatus::Completed);
  EXPECT_TRUE(logged(first, "progress", "Reading Kubernetes configuration"));
  EXPECT_TRUE(stored_project().connection_locked);
  const std::map<std::string, std::string> before = files_of(*first_snapshot);
  ASSERT_EQ(before.size(), 4u) << "the index and three objects";

  const JobRun second = run_against(cluster("two"));
  const std::optional<Snapshot> second_snapshot = MUST(second.outcome);
  ASSERT_TRUE(second_snapshot.has_value());
  EXPECT_EQ(second.job.incremental_base, first_snapshot->id);
  const std::map<std::string, std::string> after = files_of(*second_snapshot);
  ASSERT_EQ(after.size(), before.size());
  // The namespace and the unchanged map keep their encrypted files; the
  // changed map and the index are written anew.
  std::size_t kept = 0;
  for (const auto& [path, digest] : after) {
    const auto found = before.find(path);
    if (found != before.end() && found->second == digest) ++kept;
  }
  EXPECT_EQ(kept, 2u);
}

}  // namespace
}  // namespace moor::desktop
