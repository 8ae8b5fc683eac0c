/*
 * Exercises the object path rule, the order of the index checks, and the JSON forms of indexes,
 * discovery replies and HTTP secrets. A helper builds valid indexes of a chosen size, and each
 * case then breaks one or two parts to see which error wins. The later tests carry an index
 * through age encryption and back, and pin exact JSON text and error positions.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "moor-core/records/kubernetes_index.h"

namespace moor {
namespace {

constexpr std::string_view kIdentity = "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
constexpr std::string_view kPath = "kubernetes-objects/0f8fad5b-d9cb-469f-a165-70867728950e.age";

// Builds an index that passes every check when count is within 1 to 99,999; tests spoil single
// fields afterwards.
KubernetesIndex index_of(std::size_t count) {
  KubernetesIndex index;
  index.format = kKubernetesIndexFormat;
  index.identity.assign(kIdentity);
  for (std::size_t i = 0; i < count; ++i) {
    // The counter fills the first eight digits in padded lower-case hexadecimal, so 10 gives
    // "0000000a" and no two paths are equal.
    std::string uuid = fmt::format("{:08x}-d9cb-469f-a165-70867728950e", i);
    index.objects.push_back({std::string(64, 'a'), "kubernetes-objects/" + uuid + ".age"});
  }
  return index;
}

// Folds success and failure into one string, so a single comparison shows which check stopped the
// index.
std::string check_text(const KubernetesIndex& index) {
  auto r = check_kubernetes_index(index);
  return r ? "ok" : r.error().text();
}

TEST(KubernetesIndexTest, ObjectFileRule) {
  EXPECT_TRUE(is_kubernetes_object_path(kPath));
  // Each entry departs from the rule in one way. "kubernetes-objects/.age" is 23 bytes long, so it
  // passes the length guard and fails because nothing is left between folder and suffix.
  struct Case {
    const char* name;
    std::string path;
  } bad[] = {
      {"upper-case uuid", "kubernetes-objects/0F8FAD5B-D9CB-469F-A165-70867728950E.age"},
      {"braced uuid", "kubernetes-objects/{0f8fad5b-d9cb-469f-a165-70867728950e}.age"},
      {"unhyphenated", "kubernetes-objects/0f8fad5bd9cb469fa16570867728950e.age"},
      {"no .age", "kubernetes-objects/0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"other folder", "objects/0f8fad5b-d9cb-469f-a165-70867728950e.age"},
      {"nested", "kubernetes-objects/x/0f8fad5b-d9cb-469f-a165-70867728950e.age"},
      {"short", "kubernetes-objects/.age"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(is_kubernetes_object_path(c.path));
  }
}

TEST(KubernetesIndexTest, ChecksInTheirOrder) {
  EXPECT_EQ(check_text(index_of(1)), "ok");
  // The largest allowed count passes and one more fails, which pins the limit as inclusive.
  EXPECT_EQ(check_text(index_of(kKubernetesMaxObjects)), "ok");
  EXPECT_EQ(check_text(index_of(kKubernetesMaxObjects + 1)), "Invalid Kubernetes archive index");
  EXPECT_EQ(check_text(index_of(0)), "Invalid Kubernetes archive index");

  for (std::string_view format : {"quillmoor-kubernetes-v2", "Quillmoor-kubernetes-v1", ""}) {
    SCOPED_TRACE(format);
    KubernetesIndex index = index_of(1);
    index.format = format;
    index.identity.assign("not a key");  // the format is checked first
    EXPECT_EQ(check_text(index), "Invalid Kubernetes archive index");
  }

  KubernetesIndex twice = index_of(2);
  // Both paths are well formed here, so only the duplicate check can refuse them.
  twice.objects[1].file = twice.objects[0].file;
  twice.identity.assign("not a key");  // paths come before the key
  EXPECT_EQ(check_text(twice), "Invalid Kubernetes object path");

  KubernetesIndex bad_key = index_of(1);
  // The full identity has 74 characters; dropping the last one leaves a text that no longer
  // parses.
  bad_key.identity.assign(kIdentity.substr(0, 73));
  EXPECT_EQ(check_text(bad_key), "Invalid Kubernetes archive key");
  // The "age1" prefix marks a public age recipient, which cannot stand in for the secret identity.
  bad_key.identity.assign("age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
  EXPECT_EQ(check_text(bad_key), "Invalid Kubernetes archive key");

  // Turning the returned identity back into text shows that the check yields the very key the
  // index held.
  auto identity = MUST(check_kubernetes_index(index_of(3)));
  EXPECT_EQ(identity.to_string().view(), kIdentity);
}

}  // namespace
}  // namespace moor

#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/records/http_secrets.h"
#include "moor-core/records/kubernetes_records.h"
#include "moor-core/testing/age_files.h"

namespace moor {
namespace {

TEST(KubernetesIndexTest, IndexTravelsThroughAnEncryptedFile) {
  KubernetesIndex index = index_of(2);
  std::string file;
  StringSink sink(file);
  crypto::ScryptRecipient recipient("kubernetes password", 4);
  const crypto::AgeRecipient* recipients[] = {&recipient};
  auto writer = MUST(crypto::AgeWriter::create(sink, recipients));
  ASSERT_TRUE(write_kubernetes_index(index, *writer));
  // An age stream marks its last chunk as final, so the file can be decrypted only once the writer
  // has finished.
  ASSERT_TRUE(writer->finish());

  const std::string plain = MUST(testing::decrypt_age(file, crypto::ScryptIdentity("kubernetes password", 18)));
  // Pins the compact form and the key order, with the format text ahead of the identity.
  EXPECT_TRUE(plain.starts_with(R"({"format":"quillmoor-kubernetes-v1","identity":"AGE-SECRET-KEY-1)"));
  KubernetesIndex back = MUST(decode_kubernetes_archive_index(plain));
  EXPECT_EQ(back.objects.size(), 2u);
  EXPECT_EQ(back.objects[1].file, index.objects[1].file);
  EXPECT_EQ(MUST(check_kubernetes_index(back)).to_string().view(), kIdentity);
}

TEST(KubernetesIndexTest, ADiscoveryResourceWithoutVerbsFailsTheReply) {
  auto reply = decode_api_resource_list(R"({"resources":[{"name":"pods","namespaced":true,"kind":"Pod"}]})");
  ASSERT_FALSE(reply);
  // Column 60 is the brace that closes the resource object, the point where the absence of the key
  // becomes certain.
  EXPECT_EQ(reply.error().text(), "missing field `verbs` at line 1 column 60");
}

TEST(HttpSecretsTest, EncodesIntoAWipedBuffer) {
  HttpSecrets secrets;
  secrets.password = SecretBuffer("p\"w");
  secrets.origin = "https://example.test";
  SecretBuffer doc = MUST(encode_http_secrets(secrets));
  // Absent optionals appear as null and the quote in the password is escaped, so all five keys are
  // present.
  EXPECT_EQ(doc.view(),
            R"({"password":"p\"w","cookies":null,"origin":"https://example.test","username":"","version":null})");
  HttpSecrets back = MUST(decode_http_secrets(doc.view()));
  ASSERT_TRUE(back.password);
  EXPECT_TRUE(back.password->equals("p\"w"));
  // The null written above reads back as absent, not as an empty buffer.
  EXPECT_FALSE(back.cookies);
}

}  // namespace
}  // namespace moor
