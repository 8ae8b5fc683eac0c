#include <gtest/gtest.h>

#include "moor-core/records/kubernetes_index.h"

namespace moor {
namespace {

constexpr std::string_view kIdentity = "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
constexpr std::string_view kPath = "kubernetes-objects/0f8fad5b-d9cb-469f-a165-70867728950e.age";

KubernetesIndex index_of(std::size_t count) {
  KubernetesIndex index;
  index.format = kKubernetesIndexFormat;
  index.identity.assign(kIdentity);
  for (std::size_t i = 0; i < count; ++i) {
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "%08zx-d9cb-469f-a165-70867728950e", i);
    index.objects.push_back({std::string(64, 'a'), "kubernetes-objects/" + std::string(uuid) + ".age"});
  }
  return index;
}

std::string check_text(const KubernetesIndex& index) {
  auto r = check_kubernetes_index(index);
  return r ? "ok" : r.error().text();
}

TEST(KubernetesIndexTest, ObjectFileRule) {
  EXPECT_TRUE(is_kubernetes_object_path(kPath));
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
  twice.objects[1].file = twice.objects[0].file;
  twice.identity.assign("not a key");  // paths come before the key
  EXPECT_EQ(check_text(twice), "Invalid Kubernetes object path");

  KubernetesIndex bad_key = index_of(1);
  bad_key.identity.assign(kIdentity.substr(0, 73));
  EXPECT_EQ(check_text(bad_key), "Invalid Kubernetes archive key");
  bad_key.identity.assign("age1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
  EXPECT_EQ(check_text(bad_key), "Invalid Kubernetes archive key");

  auto identity = MUST(check_kubernetes_index(index_of(3)));
  EXPECT_EQ(identity.to_string().view(), kIdentity);
}

}  // namespace
}  // namespace moor
