/*
 * Runs whole backups, restores and connection tests through a real kubectl process and checks what
 * comes out. A test takes the JSON cluster from test_cluster, changes it where needed, serves it
 * from a KubeApiPeer and points a SourceConfig at that peer's kubeconfig. Results are judged in
 * three ways: the staging folder decrypted with open_staging, the error text, and the request list
 * the peer recorded. Tests of key reuse and restore first turn the staging folder into an archive
 * with pack, and the id and profile given there must match those used to read it back. The peer
 * has to outlive the calls that talk to it.
 */
#include "moor-core/kubernetes/kubernetes_backup.h"

#include <gtest/gtest.h>

#include <map>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/json/uuid.h"
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/connection_check.h"
#include "moor-core/kubernetes/index_file.h"
#include "moor-core/kubernetes/kubernetes_test_support.h"
#include "moor-core/records/kubernetes_records.h"
#include "moor-core/snapshot/archive_assembly.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/age_files.h"
#include "moor-core/testing/kube_api_peer.h"
#include "moor-core/testing/require.h"

// Backups and connection tests against Debian's kubectl 1.20 talking to the
// project's small API server on loopback.
namespace moor::kubernetes {
namespace {

using namespace std::chrono_literals;
using testing_support::kube_source;

// 21 characters, so it passes the 12-character rule; tests of that rule bring their own shorter
// passwords.
constexpr std::string_view kPassword = "correct horse battery";
// The project id that pack writes archives under. A PreviousArchive has to name the same id, or
// the backup starts over with a new key.
constexpr std::string_view kProfile = "9b2f5a0e-3c1d-4e6f-8a7b-0c1d2e3f4a5b";

// The default verbs are enough for a resource to be listed by the walk. `bindings` has just
// "create" and `componentstatuses` lacks "create" and "delete"; neither appears in the expected
// requests.
json::Value resource(const char* name, const char* kind, bool namespaced,
                     std::vector<std::string> verbs = {"create", "delete", "get", "list"}) {
  json::Value::Array verb_values(verbs.begin(), verbs.end());
  return json::Value::Object{{"name", name}, {"kind", kind}, {"namespaced", namespaced}, {"verbs", verb_values}};
}
json::Value resources(json::Value::Array list) { return json::Value::Object{{"resources", std::move(list)}}; }
json::Value version(const char* gv) { return json::Value::Object{{"groupVersion", gv}}; }
// The preferred version is passed apart from the version list so that a test can make the two
// disagree.
json::Value group(const char* preferred, json::Value::Array versions) {
  return json::Value::Object{{"preferredVersion", version(preferred)}, {"versions", std::move(versions)}};
}
// Builds one list item; a null `ns` makes it cluster-scoped. The uid and resourceVersion are there
// to be removed: the expected stored JSON has neither. Any "metadata" in `extra` is overwritten,
// so further metadata has to be patched in after the call.
json::Value object(const char* name, const char* ns, json::Value::Object extra = {}) {
  json::Value::Object metadata{{"name", name}, {"uid", std::string("uid-") + name}, {"resourceVersion", "7"}};
  if (ns != nullptr) metadata["namespace"] = ns;
  extra["metadata"] = std::move(metadata);
  return extra;
}

// A cluster with a bit of everything the walk decides on.
json::Value::Object test_cluster() {
  // Discovery answers, keyed by path. `deployments` is offered by both apps versions but is read
  // once, from apps/v1, while the resource of the same name in example.com is a different one and
  // is read too. The `events` of both groups, `nodes` and the `pods/log` subresource are offered
  // and must not be listed.
  json::Value::Object documents{
      {"/api/v1", resources({resource("pods", "Pod", true), resource("pods/log", "Pod", true),
                             resource("namespaces", "Namespace", false), resource("nodes", "Node", false),
                             resource("events", "Event", true), resource("configmaps", "ConfigMap", true),
                             resource("secrets", "Secret", true), resource("bindings", "Binding", true, {"create"}),
                             resource("componentstatuses", "ComponentStatus", false, {"get", "list", "watch"})})},
      {"/apis",
       json::Value::Object{
           {"groups", json::Value::Array{group("apps/v1", {version("apps/v1"), version("apps/v1beta1")}),
                                         group("example.com/v1", {version("example.com/v1")}),
                                         group("events.k8s.io/v1", {version("events.k8s.io/v1")})}}}},
      {"/apis/apps/v1",
       resources({resource("replicasets", "ReplicaSet", true), resource("deployments", "Deployment", true)})},
      {"/apis/apps/v1beta1",
       resources({resource("deployments", "Deployment", true), resource("statefulsets", "StatefulSet", true)})},
      {"/apis/example.com/v1", resources({resource("deployments", "Widget", true)})},
      {"/apis/events.k8s.io/v1", resources({resource("events", "Event", true)})},
  };
  // Four items at a page size of 2 need a second page, which the walk asks for with a continue
  // token. `kube-root-ca.crt` is dropped, so a, b and c are stored.
  json::Value::Array configmaps{object("a", "default", {{"data", json::Value::Object{{"k", "v"}}}}),
                                object("kube-root-ca.crt", "default"), object("b", "default"),
                                object("c", "kube-system")};
  // Held apart because object() replaces the whole metadata; the owner reference is copied into
  // the finished replica set below.
  json::Value::Object controlled{
      {"ownerReferences", json::Value::Array{json::Value::Object{{"controller", true}, {"kind", "ReplicaSet"}}}}};
  // Items by list path, which the peer cuts into pages. `web` carries a false kind and apiVersion,
  // so the stored "Deployment" and "apps/v1" can only have come from the discovery data.
  json::Value::Object lists{
      {"/api/v1/pods", json::Value::Array{object("mirror", "kube-system", {{"status", json::Value::Object{}}})}},
      {"/api/v1/namespaces", json::Value::Array{object("default", nullptr), object("kube-system", nullptr)}},
      {"/api/v1/configmaps", configmaps},
      {"/api/v1/secrets", json::Value::Array{object(
                              "s", "default", {{"type", "Opaque"}, {"data", json::Value::Object{{"p", "cA=="}}}})}},
      {"/apis/apps/v1/replicasets", json::Value::Array{object("r", "default")}},
      {"/apis/apps/v1/deployments",
       json::Value::Array{object("web", "default", {{"kind", "Foo"}, {"apiVersion", "x/y"}})}},
      {"/apis/apps/v1beta1/statefulsets", json::Value::Array{object("db", "default")}},
      {"/apis/example.com/v1/deployments", json::Value::Array{object("w", "default")}},
  };
  // The replica set is controlled; the pod is a mirror pod: both are skipped.
  (*lists["/apis/apps/v1/replicasets"].as_array())[0]
      .as_object()
      ->at("metadata")
      .as_object()
      ->emplace("ownerReferences", controlled["ownerReferences"]);
  (*lists["/api/v1/pods"].as_array())[0]
      .as_object()
      ->at("metadata")
      .as_object()
      ->emplace("annotations", json::Value::Object{{"kubernetes.io/config.mirror", "x"}});
  // The page size is the server's and is far below the limit of 250 that the walk asks for, so
  // paging happens with very few objects.
  return json::Value::Object{{"documents", documents}, {"lists", lists}, {"page_size", 2}};
}

// Staging folders and finished archives live in separate temporary folders. That lets a test
// demand an empty work folder after a failure even though an archive from an earlier backup still
// exists.
class KubernetesBackupTest : public ::testing::Test {
 protected:
  // The path has to be present before source_for runs, as that dereferences m_kubectl without a
  // check.
  void SetUp() override {
    m_kubectl = moor::testing::test_kubectl();
    MOOR_REQUIRE(m_kubectl, "kubectl is not unpacked (scripts/install-test-tools.sh)");
  }

  // Reports a failed start as a non-fatal failure, because the fatal gtest assertions cannot be
  // used in a function that returns a value. The caller owns the peer and keeps it for as long as
  // kubectl has to reach it.
  std::unique_ptr<moor::testing::KubeApiPeer> start(const json::Value& cluster) {
    auto peer = std::make_unique<moor::testing::KubeApiPeer>(cluster);
    if (!peer->started()) ADD_FAILURE() << "the API server did not start";
    return peer;
  }
  // Uses the kubeconfig the peer supplies, so two peers in one test give two independent sources.
  SourceConfig source_for(const moor::testing::KubeApiPeer& peer) const {
    return kube_source(peer.kubeconfig().string(), "test", m_kubectl->string());
  }

  // Packs a staging folder into a Kubernetes archive under `id`.
  std::filesystem::path pack(const std::filesystem::path& staging, const std::string& id) {
    // The staging folder is read as a plain local folder but packed with the Kubernetes source
    // kind. The caller keeps `id`, since reading the archive later requires it.
    snapshot::LocalFolderSource source(staging);
    snapshot::SnapshotProgress progress;
    auto staged =
        MUST(snapshot::assemble_snapshot_archive(source, kProfile, SourceKind::Kubernetes, m_archives.path(), id,
                                                 false, progress, source::archive_check_table()));
    MUST(staged.file.commit(storage::Replace::Never));
    return staged.file.final_path();
  }

  // Leaves the index work factor at its default, which the first test needs because it checks that
  // value in the written file.
  BackupOptions in_work() const {
    BackupOptions options;
    options.work_dir = m_work.path();
    return options;
  }
  // Lowers the scrypt work factor to 10. The factor is a power of two, so this costs 2^10 rounds
  // rather than the default 2^18, 256 times less for each index that is sealed or opened.
  BackupOptions fast() const {
    BackupOptions options = in_work();
    options.index_work_factor = 10;
    return options;
  }

  // Filled by SetUp and read by source_for.
  std::optional<std::filesystem::path> m_kubectl;
  // Parent of the staging folders. A test that expects it to be empty must first let go of the
  // staging folders it made itself.
  moor::testing::TempDir m_work{"moor-kube-work-"};
  moor::testing::TempDir m_archives{"moor-kube-archives-"};
};

// Decrypts a staging folder: index identity text and object JSON by file.
struct Opened {
  // The secret key as text, kept so that two backups can be compared for key reuse.
  std::string identity;
  // In index order, which is the order of the walk; tests rely on positions in it.
  std::vector<KubernetesIndexRecord> records;
  std::map<std::string, std::string> plain;  // by file
};

// Follows the same two steps as a restore: the password opens the index, and the key inside the
// index opens the objects. A wrong password, a bad key or an object that does not decrypt fails in
// MUST, so callers can take the result as complete.
Opened open_staging(const std::filesystem::path& staging, std::string_view password) {
  Opened out;
  const std::string file = moor::testing::read_file(staging / kIndexFileName);
  MemorySource source(file);
  KubernetesIndex index = MUST(read_kubernetes_index(source, password));
  const crypto::X25519Identity identity = MUST(check_kubernetes_index(index));
  out.identity = std::string(index.identity.view());
  out.records = index.objects;
  for (const KubernetesIndexRecord& record : index.objects) {
    const std::string bytes = moor::testing::read_file(staging / record.file);
    out.plain[record.file] = MUST(testing::decrypt_age(bytes, identity));
  }
  return out;
}

// Checks one full first backup from end to end: progress, folder placement, index protection,
// stored text, file count and requests.
TEST_F(KubernetesBackupTest, AFirstBackupStoresEveryKeptObjectEncryptedUnderAPasswordProtectedIndex) {
  auto peer = start(test_cluster());
  // The progress text depends on the interface language, so it is pinned before the backup starts.
  UiLanguageScope english(kUiEnglish);
  std::vector<std::uint64_t> counts;
  auto staging = MUST(backup_kubernetes_config(
      source_for(*peer), kPassword, std::nullopt,
      [&](const snapshot::JobStatus& s) {
        EXPECT_EQ(s.text, "Reading Kubernetes configuration");
        // The walk cannot know the number of objects in advance, so progress carries a running
        // count and no total.
        EXPECT_FALSE(s.total.has_value());
        counts.push_back(s.value);
      },
      in_work()));
  // Staging directly inside the work folder is what gives the empty-folder checks of the failure
  // tests their meaning.
  EXPECT_EQ(staging.path().parent_path(), m_work.path());
  EXPECT_TRUE(staging.path().filename().string().starts_with("kubernetes"));
  const Opened opened = open_staging(staging.path(), kPassword);
  EXPECT_TRUE(opened.identity.starts_with("AGE-SECRET-KEY-1"));
  {
    const std::string index_file = moor::testing::read_file(staging.path() / kIndexFileName);
    MemorySource source(index_file);
    auto reader = MUST(crypto::AgeReader::open(source));
    // age allows a scrypt stanza only as the sole one, so the password is the single way into the
    // index. Its arguments are the salt and then the work factor, hence at(1) below.
    ASSERT_EQ(reader->stanzas().size(), 1U);
    EXPECT_EQ(reader->stanzas()[0].type, "scrypt");
    EXPECT_EQ(reader->stanzas()[0].args.at(1), "18");
  }

  std::vector<std::string> stored;
  for (const KubernetesIndexRecord& record : opened.records) {
    const std::string& plain = opened.plain.at(record.file);
    // The recorded hash covers the decrypted text and not the file, so it can be compared between
    // backups even though encrypting the same text twice gives different bytes.
    EXPECT_EQ(crypto::sha256_hex(plain), record.hash);
    EXPECT_TRUE(is_kubernetes_object_path(record.file));
    stored.push_back(plain);
  }
  // Walk order: core resources by name, then each group's versions; skipped
  // objects and resources never appear; kind and apiVersion are the walk's.
  const std::vector<std::string> expected{
      R"({"apiVersion":"v1","data":{"k":"v"},"kind":"ConfigMap","metadata":{"name":"a","namespace":"default"}})",
      R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"b","namespace":"default"}})",
      R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"c","namespace":"kube-system"}})",
      R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"default"}})",
      R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"kube-system"}})",
      R"({"apiVersion":"v1","data":{"p":"cA=="},"kind":"Secret","metadata":{"name":"s","namespace":"default"},"type":"Opaque"})",
      R"({"apiVersion":"apps/v1","kind":"Deployment","metadata":{"name":"web","namespace":"default"}})",
      R"({"apiVersion":"apps/v1beta1","kind":"StatefulSet","metadata":{"name":"db","namespace":"default"}})",
      R"({"apiVersion":"example.com/v1","kind":"Widget","metadata":{"name":"w","namespace":"default"}})",
  };
  // Compared as exact text: keys are in alphabetical order and uid and resourceVersion are gone.
  // Both matter for reuse, since a changed byte would change the hash.
  EXPECT_EQ(stored, expected);
  // One report for each stored object: 3 config maps, 2 namespaces, 1 secret, web, db and w make
  // 9. Skipped objects do not move the count.
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::size_t files = 0;
  // Counting the folder itself shows that no file was left there without an index record.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(staging.path() / kObjectsFolder)) {
    ++files;
  }
  EXPECT_EQ(files, expected.size());

  // The exact requests in order. apps/v1 offers `replicasets` first, yet `deployments` is read
  // first because resources are sorted by name. apps/v1beta1 gets no second `deployments` request,
  // and events.k8s.io is discovered but has nothing to list. The token t:2 appears percent-encoded
  // as t%3A2.
  const std::vector<std::string> requests{
      "/api/v1?timeout=30s",
      "/api/v1/configmaps?limit=250&timeout=30s",
      "/api/v1/configmaps?continue=t%3A2&limit=250&timeout=30s",
      "/api/v1/namespaces?limit=250&timeout=30s",
      "/api/v1/pods?limit=250&timeout=30s",
      "/api/v1/secrets?limit=250&timeout=30s",
      "/apis?timeout=30s",
      "/apis/apps/v1?timeout=30s",
      "/apis/apps/v1/deployments?limit=250&timeout=30s",
      "/apis/apps/v1/replicasets?limit=250&timeout=30s",
      "/apis/apps/v1beta1?timeout=30s",
      "/apis/apps/v1beta1/statefulsets?limit=250&timeout=30s",
      "/apis/example.com/v1?timeout=30s",
      "/apis/example.com/v1/deployments?limit=250&timeout=30s",
      "/apis/events.k8s.io/v1?timeout=30s",
  };
  EXPECT_EQ(peer->requests(), requests);
}

// Makes four backups: a first one, one that may reuse it, and two that must not, because of
// another password and another project.
TEST_F(KubernetesBackupTest, ANextBackupReusesUnchangedObjectsAndTheKeyUnlessThePasswordChanged) {
  const std::string first_id = Uuid::random().to_string();
  auto peer = start(test_cluster());
  auto first = MUST(backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, fast()));
  const Opened before = open_staging(first.path(), kPassword);
  const std::filesystem::path archive = pack(first.path(), first_id);

  // The secret's data is the one difference between the two clusters, so exactly one object has to
  // be stored anew.
  json::Value::Object changed = test_cluster();
  (*changed["lists"].as_object()->at("/api/v1/secrets").as_array())[0].as_object()->at("data") =
      json::Value::Object{{"p", "bmV3"}};
  auto peer2 = start(changed);
  // Points at the packed archive and not at the staging folder; id and profile repeat what pack
  // was given.
  const PreviousArchive previous{archive, first_id, std::string(kProfile), source::archive_check_table()};
  auto second = MUST(backup_kubernetes_config(source_for(*peer2), kPassword, previous, {}, fast()));
  const Opened after = open_staging(second.path(), kPassword);
  EXPECT_EQ(after.identity, before.identity);
  ASSERT_EQ(after.records.size(), before.records.size());
  for (std::size_t i = 0; i < after.records.size(); ++i) {
    SCOPED_TRACE(after.plain.at(after.records[i].file));
    // Walk order puts three config maps and two namespaces before the secret, which makes it the
    // sixth record, index 5.
    const bool is_secret = i == 5;
    EXPECT_EQ(after.records[i].file == before.records[i].file, !is_secret);
    if (!is_secret) {
      // age encryption is randomised, so equal bytes prove that the old file was copied and not
      // encrypted again under the same key.
      EXPECT_EQ(moor::testing::read_file(second.path() / after.records[i].file),
                moor::testing::read_file(first.path() / before.records[i].file));
    }
  }
  // The index holds the secret's new hash, so it cannot be the old file carried over.
  EXPECT_NE(moor::testing::read_file(second.path() / kIndexFileName),
            moor::testing::read_file(first.path() / kIndexFileName));

  // Another password cannot open the previous index: a first backup again.
  auto third = MUST(backup_kubernetes_config(source_for(*peer), "another password!", previous, {}, fast()));
  const Opened fresh = open_staging(third.path(), "another password!");
  EXPECT_NE(fresh.identity, before.identity);
  for (std::size_t i = 0; i < fresh.records.size(); ++i) EXPECT_NE(fresh.records[i].file, before.records[i].file);
  // So does an archive named under another project.
  auto fourth = MUST(backup_kubernetes_config(
      source_for(*peer), kPassword,
      PreviousArchive{archive, first_id, Uuid::random().to_string(), source::archive_check_table()}, {}, fast()));
  EXPECT_NE(open_staging(fourth.path(), kPassword).identity, before.identity);
}

// An index that opens with the password but holds no key is no reason to
// start over: run as a first backup, the job would store the cluster under a
// new key. The backup stops before it reads the cluster.
TEST_F(KubernetesBackupTest, APreviousIndexWithoutAValidKeyStopsTheBackup) {
  auto peer = start(test_cluster());
  // Well-formed age text, but the public half of a key pair, which cannot decrypt anything. The
  // other case is text with the right prefix that is no valid key.
  const std::string recipient_text = MUST(crypto::X25519Identity::generate()).recipient().to_string();
  for (const std::string& bad_key : {std::string("AGE-SECRET-KEY-1XYZ"), recipient_text}) {
    SCOPED_TRACE(bad_key);
    const std::string id = Uuid::random().to_string();
    std::filesystem::path archive;
    {
      // Lives in its own scope so that the staging folder is gone before the work folder is
      // checked for being empty.
      auto first = MUST(backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, fast()));
      const std::filesystem::path index_path = first.path() / kIndexFileName;
      const std::string sealed = moor::testing::read_file(index_path);
      MemorySource source(sealed);
      KubernetesIndex index = MUST(read_kubernetes_index(source, kPassword));
      // Just the key is replaced. The password and the object records stay valid, which leaves the
      // key check as the one thing that can fail.
      index.identity.assign(bad_key);
      std::string plain;
      StringSink plain_sink(plain);
      MUST(write_kubernetes_index(index, plain_sink));
      std::string resealed;
      StringSink sink(resealed);
      // Sealed with the same password, so the index still opens and the backup cannot mistake this
      // for a changed password.
      const crypto::ScryptRecipient password(kPassword, 10);
      const crypto::AgeRecipient* recipients[] = {&password};
      auto writer = MUST(crypto::AgeWriter::create(sink, recipients));
      MUST(writer->write(as_bytes(plain)));
      // finish() writes the closing chunk; without it age would read the file as cut short and the
      // test would fail for another reason.
      MUST(writer->finish());
      moor::testing::write_file(index_path, resealed);
      archive = pack(first.path(), id);
    }
    // The peer keeps counting through both rounds and the first backups, so the check compares
    // with this value and not with zero.
    const std::size_t requests = peer->requests().size();

    auto next =
        backup_kubernetes_config(source_for(*peer), kPassword,
                                 PreviousArchive{archive, id, std::string(kProfile), source::archive_check_table()},
                                 {}, fast());
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().text(), "Invalid Kubernetes archive key");
    // The reason code is checked beside the text, since callers can tell this failure from others
    // by it.
    EXPECT_TRUE(next.error().has_reason(ErrorReason::WrongArchiveKey));
    EXPECT_EQ(peer->requests().size(), requests) << "the cluster was read";
    EXPECT_TRUE(std::filesystem::is_empty(m_work.path()));
  }
}

// The password has 11 characters, one below the minimum. All 15 requests of a complete walk are
// still made, because a first backup does not apply the rule until it comes to protect the index.
TEST_F(KubernetesBackupTest, AShortPasswordFailsOnlyAfterTheWalkAndLeavesNothing) {
  auto peer = start(test_cluster());
  auto staging = backup_kubernetes_config(source_for(*peer), "12345678901", std::nullopt, {}, fast());
  ASSERT_FALSE(staging);
  EXPECT_EQ(staging.error().text(),
            "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters");
  EXPECT_EQ(peer->requests().size(), 15U);
  EXPECT_TRUE(std::filesystem::is_empty(m_work.path()));
}

// One table of damaged clusters, each a fresh copy of test_cluster with a single change. Besides
// the message, each case checks that the failed backup removed its staging folder.
TEST_F(KubernetesBackupTest, BrokenClustersEndTheBackupWithTheWalksText) {
  struct Case {
    const char* name;
    std::function<void(json::Value::Object&)> change;
    std::string expected;
  };
  const Case cases[] = {
      {"a repeated continue token",
       [](json::Value::Object& c) { c["repeat_token"] = json::Value::Array{"/api/v1/configmaps"}; },
       "Invalid Kubernetes pagination"},
      {"a preferred version without a slash",
       [](json::Value::Object& c) {
         // A named group's version has the form group/version, such as apps/v1; a bare "v1" gives
         // no group name to compare the versions with.
         c["documents"].as_object()->at("/apis") =
             json::Value::Object{{"groups", json::Value::Array{group("v1", {})}}};
       },
       "Invalid Kubernetes API group"},
      {"a version of another group",
       [](json::Value::Object& c) {
         // The preferred version makes the group "apps", so batch/v1 does not belong in its list.
         c["documents"].as_object()->at("/apis") =
             json::Value::Object{{"groups", json::Value::Array{group("apps/v1", {version("batch/v1")})}}};
       },
       "Invalid Kubernetes API version"},
      {"a list without items",
       [](json::Value::Object& c) {
         // The path moves from the paged lists to the fixed documents, so the peer answers with
         // this object as it stands, without "items".
         c["documents"].as_object()->emplace("/api/v1/secrets", json::Value::Object{{"kind", "List"}});
         c["lists"].as_object()->erase("/api/v1/secrets");
       },
       "Kubernetes API response has no items"},
      {"an item that is no object",
       [](json::Value::Object& c) { c["lists"].as_object()->at("/api/v1/secrets") = json::Value::Array{1}; },
       "Invalid Kubernetes item"},
      {"two identical objects",
       [](json::Value::Object& c) {
         // The list becomes default, kube-system, default. At two items a page the copy arrives on
         // the second page, so duplicates have to be tracked across pages.
         json::Value& list = c["lists"].as_object()->at("/api/v1/namespaces");
         list.as_array()->push_back(list.as_array()->front());
       },
       "Duplicate Kubernetes object"},
      {"a forbidden list",
       [](json::Value::Object& c) {
         // The message names the path without its query string.
         c["status"] = json::Value::Object{{"/api/v1/secrets", 403}};
       },
       "Kubernetes API request failed: /api/v1/secrets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value::Object cluster = test_cluster();
    c.change(cluster);
    auto peer = start(cluster);
    auto staging = backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, fast());
    ASSERT_FALSE(staging);
    EXPECT_EQ(staging.error().text(), c.expected);
    EXPECT_TRUE(std::filesystem::is_empty(m_work.path()));
  }
}

// The cluster lists 12 items and 3 are skipped: `kube-root-ca.crt`, the mirror pod and the
// controlled replica set. A limit of 9 therefore passes, and 8 fails on the ninth stored object.
TEST_F(KubernetesBackupTest, TheObjectLimitCountsStoredObjectsOnly) {
  auto peer = start(test_cluster());
  BackupOptions options = fast();
  options.limits.max_records = 9;
  EXPECT_TRUE(backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, options));
  options.limits.max_records = 8;
  auto over = backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, options);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Kubernetes object limit exceeded");
}

// Takes a backup through packing and back. Each manifest keeps its object's position in the walk
// as its file number, counted across all folders.
TEST_F(KubernetesBackupTest, ABackupRestoresAsOrderedManifests) {
  const std::string id = Uuid::random().to_string();
  auto peer = start(test_cluster());
  auto staging = MUST(backup_kubernetes_config(source_for(*peer), kPassword, std::nullopt, {}, fast()));
  const std::filesystem::path archive = pack(staging.path(), id);
  moor::testing::TempDir parent;
  // Passed by pointer, where null stands for no password, as in the last two calls of this test.
  const SecretBuffer password(kPassword);
  auto opened =
      MUST(snapshot::open_snapshot_archive(archive, &password, parent.path(), id, source::archive_check_table()));
  ASSERT_TRUE(opened.restored.has_value());
  // Refers into `opened`, which has to stay alive while the folder is checked.
  const std::filesystem::path& folder = *opened.restored;
  EXPECT_FALSE(std::filesystem::exists(folder / kObjectsFolder));
  EXPECT_FALSE(std::filesystem::exists(folder / kIndexFileName));
  // Pins the notes to an exact byte count, so any edit to their text has to change this number
  // too.
  EXPECT_EQ(moor::testing::read_file(folder / "RESTORE.txt").size(), 2031U);
  // The namespace "default" is the fourth stored object, after config maps a, b and c, hence
  // 000004.
  EXPECT_EQ(moor::testing::read_file(folder / "01-namespaces/000004.json"),
            R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"default"}})");
  EXPECT_TRUE(std::filesystem::exists(folder / "03-configuration/000001.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "04-workloads/000007.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "04-workloads/000008.json"));
  // The Widget is a custom kind with no folder of its own, so it lands with the configuration
  // although it comes last.
  EXPECT_TRUE(std::filesystem::exists(folder / "03-configuration/000009.json"));

  // Without the password the reader refuses the restore.
  moor::testing::TempDir other;
  auto refused = snapshot::open_snapshot_archive(archive, nullptr, other.path(), id, source::archive_check_table());
  ASSERT_FALSE(refused);
  // A verify needs no password and checks the file list.
  EXPECT_TRUE(snapshot::open_snapshot_archive(archive, nullptr, std::nullopt, id, source::archive_check_table()));
}

// Two small requests suffice: the core API, then a single secret, as secrets are what an account
// is likely to be refused.
TEST_F(KubernetesBackupTest, TheConnectionTestReadsTheCoreApiAndSecrets) {
  auto peer = start(test_cluster());
  EXPECT_TRUE(test_kubernetes_connection(source_for(*peer), kPassword));
  EXPECT_EQ(peer->requests(),
            (std::vector<std::string>{"/api/v1?timeout=30s", "/api/v1/secrets?limit=1&timeout=30s"}));

  // Both the password and the path are wrong here; getting the password message shows that it is
  // checked first.
  auto short_password = test_kubernetes_connection(kube_source("relative", "test"), "short");
  EXPECT_EQ(short_password.error().text(),
            "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters");
  auto relative = test_kubernetes_connection(kube_source("relative", "test"), kPassword);
  EXPECT_EQ(relative.error().text(),
            "Укажите абсолютный путь к файлу kubeconfig / Select an absolute kubeconfig path");

  json::Value::Object forbidden = test_cluster();
  // The core API still answers, so the failure comes from the secrets request alone.
  forbidden["status"] = json::Value::Object{{"/api/v1/secrets", 403}};
  auto no_secrets_peer = start(forbidden);
  auto no_secrets = test_kubernetes_connection(source_for(*no_secrets_peer), kPassword);
  EXPECT_EQ(no_secrets.error().text(), "Kubernetes API request failed: /api/v1/secrets");

  json::Value::Object hanging = test_cluster();
  hanging["hang"] = json::Value::Array{"/api/v1"};
  auto hanging_peer = start(hanging);
  // The short budget keeps the test quick: the peer holds back its answer to /api/v1 and the call
  // has to give up by itself.
  auto timed_out = test_kubernetes_connection(source_for(*hanging_peer), kPassword, KubectlTiming{.budget = 500ms});
  EXPECT_EQ(timed_out.error().text(), "Kubernetes API timeout: /api/v1");
}

}  // namespace
}  // namespace moor::kubernetes
