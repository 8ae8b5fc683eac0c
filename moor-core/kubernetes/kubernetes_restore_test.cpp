/*
 * Runs restores of Kubernetes archives from extracted, encrypted files to numbered manifests, and
 * tests the archive's file list check and the space-checked file. For the restore tests,
 * write_copy builds a real encrypted copy in a temporary folder: objects sealed to a fresh key,
 * that key stored in an index, and the index sealed with the password. restore_kubernetes_objects
 * then works on the folder, and the tests look at the error it returns or at the files it leaves.
 * Damage goes in either through the index before sealing or through the folder afterwards.
 */
#include "moor-core/kubernetes/kubernetes_restore.h"

#include <gtest/gtest.h>

#include <functional>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/json/uuid.h"
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/space_checked_file.h"
#include "moor-core/records/kubernetes_records.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::kubernetes {
namespace {

// Both write_copy and the default of restore_error use this value, so the two sides match. Its 16
// characters pass the 12-character minimum; a shorter text would turn the restores into password
// errors.
constexpr std::string_view kPassword = "restore password";

// Seals a text for one recipient. It takes the base type, so the same helper serves the objects,
// sealed to an X25519 key, and the index, sealed with the password.
std::string encrypt(std::string_view plain, const crypto::AgeRecipient& recipient) {
  std::string out;
  StringSink sink(out);
  const crypto::AgeRecipient* recipients[] = {&recipient};
  auto writer = MUST(crypto::AgeWriter::create(sink, recipients));
  MUST(writer->write(as_bytes(plain)));
  // The age format marks its last chunk as final, so without this call the output would read as a
  // truncated file.
  MUST(writer->finish());
  return out;
}

// Writes the extracted files of a Kubernetes archive holding `objects` (JSON
// texts) into `folder`; `edit` may change the index before it is sealed.
void write_copy(const std::filesystem::path& folder, const std::vector<std::string>& objects,
                const std::function<void(KubernetesIndex&)>& edit = {}) {
  // The secret half of this new key travels inside the index and the objects are sealed to its
  // public half, so the password opens the index and the index opens the objects.
  const crypto::X25519Identity identity = MUST(crypto::X25519Identity::generate());
  KubernetesIndex index{.format = std::string(kKubernetesIndexFormat),
                        .identity = identity.to_string(),
                        .objects = {}};
  std::filesystem::create_directories(folder / kObjectsFolder);
  for (const std::string& object : objects) {
    // The hash covers the plain JSON text, not the encrypted file, because the restore compares it
    // after decryption. The path is relative to the copy's folder.
    KubernetesIndexRecord record{crypto::sha256_hex(object),
                                 std::string(kObjectsFolder) + "/" + Uuid::random().to_string() + ".age"};
    // The object is stored before `edit` runs, so a later change to its record makes the index and
    // the folder disagree; the file itself stays as it was.
    moor::testing::write_file(folder / record.file, encrypt(object, identity.recipient()));
    index.objects.push_back(std::move(record));
  }
  // Editing before the index is sealed keeps its encryption valid, so the damage gets past
  // decryption and reaches the checks on the index's contents.
  if (edit) edit(index);
  std::string plain;
  StringSink sink(plain);
  MUST(write_kubernetes_index(index, sink));
  moor::testing::write_file(folder / kIndexFileName, encrypt(plain, crypto::ScryptRecipient(kPassword, 10)));
}

// Folds the result into one string, so that a test can compare success and failure alike: "ok" or
// the error's text.
std::string restore_error(const std::filesystem::path& folder, std::string_view password = kPassword) {
  auto restored = restore_kubernetes_objects(folder, password);
  return restored ? "ok" : restored.error().text();
}

TEST(KubernetesRestoreTest, ObjectsBecomeNumberedManifestsInTheFolderOfTheirKind) {
  moor::testing::TempDir dir;
  // The position in this list gives the manifest its number, whatever folder it lands in: the
  // second Namespace is third here and becomes 000003.json. Several neighbours differ in one
  // property, such as the two kubeadm-certs secrets, so that a wrong folder points at the rule
  // that picked it.
  write_copy(
      dir.path(),
      {R"({"kind":"Namespace","apiVersion":"v1","metadata":{"name":"a"}})",
       R"({"kind":"Deployment","apiVersion":"apps/v1","metadata":{"name":"d","namespace":"a"}})",
       R"({"kind":"Namespace","apiVersion":"v1","metadata":{"name":"b"}})",
       R"({"kind":"Job","apiVersion":"batch/v1","metadata":{"name":"j","namespace":"a","labels":{"job-name":"j"}},
                  "spec":{"selector":{"m":1},"template":{"metadata":{"labels":{"controller-uid":"u","job-name":"j",
                  "batch.kubernetes.io/controller-uid":"u","batch.kubernetes.io/job-name":"j","app":"x"}}}}})",
       R"({"kind":"Job","apiVersion":"batch/v1","metadata":{"name":"m","namespace":"a"},
                  "spec":{"manualSelector":true,"selector":{"m":1}}})",
       R"({"kind":"Job","apiVersion":"v1","metadata":{"name":"v"},"spec":{"selector":{}}})",
       R"({"kind":"Secret","apiVersion":"v1","metadata":{"name":"kubeadm-certs","namespace":"kube-system"}})",
       R"({"kind":"Secret","apiVersion":"v1","metadata":{"name":"kubeadm-certs","namespace":"default"}})",
       R"({"kind":"ConfigMap","apiVersion":"v1","metadata":{"name":"cluster-info","namespace":"kube-system"}})",
       R"({"kind":"ConfigMap","apiVersion":"v1","metadata":{"name":"cluster-info","namespace":"kube-public"}})",
       R"({"kind":"Secret","apiVersion":"v1","type":"bootstrap.kubernetes.io/token",
                  "metadata":{"name":"bootstrap-token-abc","namespace":"kube-system"}})",
       R"({"kind":"deployment","apiVersion":"apps/v1","metadata":{"name":"lower","namespace":"a"}})",
       R"({"kind":"CustomResourceDefinition","apiVersion":"apiextensions.k8s.io/v1","metadata":{"name":"c"}})",
       R"({"kind":"ValidatingWebhookConfiguration","apiVersion":"admissionregistration.k8s.io/v1","metadata":{"name":"w"}})",
       R"({"metadata":{"name":"no-kind"}})"});
  ASSERT_EQ(restore_error(dir.path()), "ok");
  const auto at = [&](const char* path) { return moor::testing::read_file(dir / path); };
  // The input has "kind" first and the manifest has "apiVersion" first: the object is parsed and
  // written again with sorted keys, not copied as text.
  EXPECT_EQ(at("01-namespaces/000001.json"), R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"a"}})");
  EXPECT_FALSE(at("04-workloads/000002.json").empty());
  EXPECT_FALSE(at("01-namespaces/000003.json").empty());
  // The batch/v1 Job loses spec.selector and the four controller labels of its pod template, while
  // "app" stays there. The Job's own metadata keeps its "job-name" label, since the rewrite
  // touches the template's labels and not the object's.
  EXPECT_EQ(
      at("04-workloads/000004.json"),
      R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"labels":{"job-name":"j"},"name":"j","namespace":"a"},)"
      R"("spec":{"template":{"metadata":{"labels":{"app":"x"}}}}})");
  // With manualSelector true the selector belongs to the user, and the target cluster would not
  // set it again, so it has to survive.
  EXPECT_EQ(at("04-workloads/000005.json"),
            R"({"apiVersion":"batch/v1","kind":"Job","metadata":{"name":"m","namespace":"a"},)"
            R"("spec":{"manualSelector":true,"selector":{"m":1}}})");
  // Same kind, but the API version "v1" does not begin with "batch/", so even an empty selector is
  // kept.
  EXPECT_EQ(at("04-workloads/000006.json"),
            R"({"apiVersion":"v1","kind":"Job","metadata":{"name":"v"},"spec":{"selector":{}}})");
  // Name and namespace count together: kubeadm-certs is a bootstrap object in kube-system, and an
  // ordinary secret in default, as the next check shows.
  EXPECT_FALSE(at("manual-bootstrap/000007.json").empty());
  EXPECT_FALSE(at("03-configuration/000008.json").empty());
  EXPECT_FALSE(at("03-configuration/000009.json").empty());
  // For cluster-info the namespace is kube-public; the same name in kube-system, number 9, is
  // plain configuration.
  EXPECT_FALSE(at("manual-bootstrap/000010.json").empty());
  EXPECT_FALSE(at("manual-bootstrap/000011.json").empty());
  // Kinds are matched with their case, so "deployment" is not a workload and falls into the
  // configuration folder, as does the object without a kind, number 15.
  EXPECT_FALSE(at("03-configuration/000012.json").empty());
  EXPECT_FALSE(at("02-crds/000013.json").empty());
  EXPECT_FALSE(at("05-webhooks-and-api-services/000014.json").empty());
  EXPECT_FALSE(at("03-configuration/000015.json").empty());
  EXPECT_EQ(at("RESTORE.txt"), kRestoreNotes);
  // The check above compares the file with the constant itself and would still pass if the text
  // changed; the length pins the constant too.
  EXPECT_EQ(kRestoreNotes.size(), 2031U);
  // The encrypted inputs go away after a complete restore; a cancelled one keeps the index, as a
  // later test checks.
  EXPECT_FALSE(std::filesystem::exists(dir / "kubernetes-objects"));
  EXPECT_FALSE(std::filesystem::exists(dir / "00-kubernetes-config.age"));
}

TEST(KubernetesRestoreTest, DamagedCopiesAreRefusedBeforeAnyManifestIsWritten) {
  const std::vector<std::string> two{R"({"kind":"Namespace","metadata":{"name":"a"}})",
                                     R"({"kind":"Namespace","metadata":{"name":"b"}})"};
  // `edit` changes the index before sealing, `after` changes the folder once the copy is written;
  // an empty function skips its step. An empty `password` stands for kPassword.
  struct Case {
    const char* name;
    std::function<void(KubernetesIndex&)> edit;
    std::function<void(const std::filesystem::path&)> after;
    std::string password;
    std::string expected;
  };
  // "kubernetes-objects/" is 19 characters long, so insert(19, "x/") puts the extra folder right
  // before the UUID. In the extra folder case the listing has three entries for two records. Both
  // hash cases damage record 0, so the restore stops before its first manifest.
  const Case cases[] = {
      {"another format",
       [](KubernetesIndex& i) { i.format = "quillmoor-kubernetes-v2"; },
       {},
       "",
       "Invalid Kubernetes archive index"},
      {"no objects", [](KubernetesIndex& i) { i.objects.clear(); }, {}, "", "Invalid Kubernetes archive index"},
      {"a file twice",
       [](KubernetesIndex& i) { i.objects[1].file = i.objects[0].file; },
       {},
       "",
       "Invalid Kubernetes object path"},
      {"a file one folder deeper",
       [](KubernetesIndex& i) { i.objects[1].file.insert(19, "x/"); },
       {},
       "",
       "Invalid Kubernetes object path"},
      {"a bad key",
       [](KubernetesIndex& i) { i.identity.assign("AGE-SECRET-KEY-1XYZ"); },
       {},
       "",
       "Invalid Kubernetes archive key"},
      {"an extra folder",
       {},
       [](const std::filesystem::path& d) { std::filesystem::create_directory(d / "kubernetes-objects/x"); },
       "",
       "Unexpected Kubernetes archive objects"},
      {"an upper-case hash",
       [](KubernetesIndex& i) {
         // The cast matters because toupper is undefined for negative char values. The upper-case
         // text still spells the same digest, so its refusal shows that hashes are compared as
         // bytes, not as numbers.
         for (char& c : i.objects[0].hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       {},
       "",
       "Kubernetes archive object failed integrity verification"},
      {"a hash of other bytes",
       [](KubernetesIndex& i) { i.objects[0].hash = i.objects[1].hash; },
       {},
       "",
       "Kubernetes archive object failed integrity verification"},
      {"a short password",
       {},
       {},
       "short",
       "Пароль копии Kubernetes должен содержать не менее 12 символов / Use at least 12 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moor::testing::TempDir dir;
    write_copy(dir.path(), two, c.edit);
    if (c.after) c.after(dir.path());
    EXPECT_EQ(restore_error(dir.path(), c.password.empty() ? kPassword : c.password), c.expected);
    // Checking the first number is enough: the counter starts at 000001 and both objects are
    // Namespaces, so the first manifest written would have this path.
    EXPECT_FALSE(std::filesystem::exists(dir / "01-namespaces/000001.json"));
  }

  moor::testing::TempDir wrong;
  write_copy(wrong.path(), two);
  // This password is long enough, so the failure comes from opening the index and not from the
  // length rule.
  auto refused = restore_kubernetes_objects(wrong.path(), "another password");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidData);  // the age format's own wrong-key error
}

TEST(KubernetesRestoreTest, AStopBetweenObjectsKeepsTheManifestsWritten) {
  moor::testing::TempDir dir;
  write_copy(dir.path(), {R"({"kind":"Namespace","metadata":{"name":"a"}})"});
  const CancelTokenPtr token = CancelToken::create();
  // The request is made before the restore starts, so the cancellation test ahead of the first
  // object already sees it.
  token->request_cancel();
  // restore_kubernetes_objects has no token parameter; it finds the token through this scope,
  // which must therefore live until the call returns.
  CancelScope scope(token);
  auto stopped = restore_kubernetes_objects(dir.path(), kPassword);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), ErrorKind::Cancelled);
  // The index is removed after the last object, so a stopped restore still has it.
  EXPECT_TRUE(std::filesystem::exists(dir / "00-kubernetes-config.age"));
}

TEST(KubernetesArchiveChecksTest, TheFileListHoldsOneIndexAndCanonicalObjectPaths) {
  // The canonical form: lower-case hexadecimal digits, hyphens at 8-4-4-4-12 and no braces. The
  // refused UUIDs below spell the same value in other ways.
  const std::string object = "kubernetes-objects/0f1e2d3c-4b5a-4697-8877-665544332211.age";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool ok;
  };
  // The valid list has exactly one index and at least one object. The refused ones break the count
  // of the index, the need for an object, the spelling of a path, or the rule that nothing else
  // may be present.
  const Case cases[] = {
      {"index and one object", {"00-kubernetes-config.age", object}, true},
      {"index alone", {"00-kubernetes-config.age"}, false},
      {"index twice", {"00-kubernetes-config.age", "00-kubernetes-config.age", object}, false},
      {"no index", {object, object}, false},
      {"upper-case UUID",
       {"00-kubernetes-config.age", "kubernetes-objects/0F1E2D3C-4B5A-4697-8877-665544332211.age"},
       false},
      {"UUID without hyphens",
       {"00-kubernetes-config.age", "kubernetes-objects/0f1e2d3c4b5a46978877665544332211.age"},
       false},
      {"braced UUID",
       {"00-kubernetes-config.age", "kubernetes-objects/{0f1e2d3c-4b5a-4697-8877-665544332211}.age"},
       false},
      {"one folder deeper",
       {"00-kubernetes-config.age", "kubernetes-objects/x/0f1e2d3c-4b5a-4697-8877-665544332211.age"},
       false},
      {"upper-case extension",
       {"00-kubernetes-config.age", "kubernetes-objects/0f1e2d3c-4b5a-4697-8877-665544332211.AGE"},
       false},
      {"another file", {"00-kubernetes-config.age", object, "RESTORE.txt"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FileRecord> files;
    // The paths are what varies here; size and the other fields are the same in each record.
    for (const std::string& path : c.paths) files.push_back(FileRecord{path, 1, "", 0});
    auto checked = check_kubernetes_archive_files(files);
    EXPECT_EQ(checked.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(checked.error().text(), "Invalid Kubernetes archive contents");
    }
  }
}

TEST(KubernetesArchiveChecksTest, ASpaceCheckedFileChecksFirstThenOnlyPastItsMegabyte) {
  moor::testing::TempDir dir;
  std::vector<std::uint64_t> asked;
  // The probe captures this by reference, so the test can fill the disk later by changing the
  // variable. It starts at 1 TiB, far above what is written.
  std::uint64_t free_bytes = std::uint64_t{1} << 40;
  // Stands in for the system's free-space query. `asked` grows by one per call, so its size counts
  // the checks; the folder asked about must be the one given to create, not the file's own path.
  storage::FreeSpaceProbe probe = [&](const std::filesystem::path& folder) -> Result<std::uint64_t> {
    EXPECT_EQ(folder, dir.path());
    asked.push_back(1);
    return free_bytes;
  };
  SpaceCheckedFile file = MUST(SpaceCheckedFile::create(dir / "f", dir.path(), probe));
  const std::string small(1000, 'a');
  // 2 MiB is more than the one megabyte allowed between checks, so a write of this size asks again
  // however little was written since the last check.
  const std::string large(2 * 1048576, 'b');
  MUST(file.write_all(std::as_bytes(std::span(small))));  // first write: checks
  MUST(file.write_all(std::as_bytes(std::span(small))));  // within the megabyte: no check
  EXPECT_EQ(asked.size(), 1U);
  MUST(file.write_all(std::as_bytes(std::span(large))));  // larger than what is left: checks
  EXPECT_EQ(asked.size(), 2U);
  // The next write is large enough to trigger a check, which now finds no space and fails.
  free_bytes = 0;
  auto full = file.write_all(std::as_bytes(std::span(large)));
  ASSERT_FALSE(full);
  // A refused write does not spoil the file: it can still be synced and closed.
  MUST(file.sync_and_close());
  EXPECT_FALSE(SpaceCheckedFile::create(dir / "f", dir.path()));  // never over an existing file
}

}  // namespace
}  // namespace moor::kubernetes
