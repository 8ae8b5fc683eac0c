/*
 * Checks the cleaning of Kubernetes objects by feeding JSON text through it and comparing the JSON
 * text that comes out. One table test covers failures, skips and removals: run turns each row into
 * a single string, whichever of the three outcomes it has, and normal brings the expected JSON
 * into the same written form. A second test compares two differently ordered inputs with each
 * other and with exact bytes. The rows share no state, so they can be added or moved freely.
 */
#include "moor-core/kubernetes/object_cleanup.h"

#include <gtest/gtest.h>

namespace moor::kubernetes {
namespace {

// One row of the table. The name serves only as the trace shown on a mismatch; group, resource and
// namespaced select the rules, and input must be valid JSON, though not necessarily an object.
struct Case {
  const char* name;
  const char* group;
  const char* resource;
  bool namespaced;
  const char* input;
  const char* expected;  // the cleaned object, "skip", or the error text
};

// Folds the three outcomes into one string, so a row needs just one comparison. The kind "X" and
// the empty verbs are mere fillers, as the cleaning reads only the resource's name and its
// namespaced flag.
std::string run(const Case& c) {
  ApiResource resource{.name = c.resource, .kind = "X", .namespaced = c.namespaced, .verbs = {}};
  json::Value object = MUST(json::parse_value(c.input));
  auto outcome = clean_kubernetes_object(c.group, resource, object);
  if (!outcome) return outcome.error().text();
  if (*outcome == CleanOutcome::Skip) return "skip";
  // Written from the same value that was parsed above, because the cleaning works in place.
  return MUST(json::write_value(object));
}

// Parses and writes the text again, so an expected value may contain line breaks and indentation
// without failing the comparison.
std::string normal(const char* json) { return MUST(json::write_value(MUST(json::parse_value(json)))); }

// Many rows come in pairs that fix a rule from both sides: a controlled replica set is skipped but
// a controlled deployment is kept, kube-root-ca.crt is skipped but kube-root-ca.crt2 is kept, and
// a token secret loses its data but an opaque one does not. When a rule changes, both rows of its
// pair need a look.
TEST(ObjectCleanupTest, ChecksSkipsAndRemovals) {
  const Case cases[] = {
      {"not an object", "", "pods", true, R"([1])", "Invalid Kubernetes object"},
      {"no metadata", "", "pods", true, R"({"kind":"Pod"})", "Missing Kubernetes object metadata"},
      {"metadata not an object", "", "pods", true, R"({"metadata":[]})", "Missing Kubernetes object metadata"},
      {"empty name", "", "configmaps", true, R"({"metadata":{"name":"","namespace":"a"}})",
       "Missing Kubernetes object identity"},
      {"empty namespace of a namespaced resource", "", "configmaps", true,
       R"({"metadata":{"name":"c","namespace":""}})", "Missing Kubernetes object identity"},
      {"a cluster-scoped object needs no namespace", "", "namespaces", false, R"({"metadata":{"name":"n"}})",
       R"({"metadata":{"name":"n"}})"},
      {"mirror pod, even with a null value", "", "pods", true,
       R"({"metadata":{"name":"p","namespace":"a","annotations":{"kubernetes.io/config.mirror":null}}})", "skip"},
      {"annotations not an object", "", "pods", true,
       R"({"metadata":{"name":"p","namespace":"a","annotations":"kubernetes.io/config.mirror"}})",
       R"({"metadata":{"annotations":"kubernetes.io/config.mirror","name":"p","namespace":"a"}})"},
      {"pod with a controlling owner", "", "pods", true,
       R"({"metadata":{"name":"p","namespace":"a","ownerReferences":[{"kind":"ReplicaSet","controller":true}]}})",
       "skip"},
      {"pod whose owner is no controller keeps the pod, not the reference", "", "pods", true,
       R"({"metadata":{"name":"p","namespace":"a","ownerReferences":[{"controller":false},{"controller":"true"}]}})",
       R"({"metadata":{"name":"p","namespace":"a"}})"},
      {"controlled replica set", "apps", "replicasets", true,
       R"({"metadata":{"name":"r","namespace":"a","ownerReferences":[{"controller":true}]}})", "skip"},
      {"controlled job", "batch", "jobs", true,
       R"({"metadata":{"name":"j","namespace":"a","ownerReferences":[{"controller":true}]}})", "skip"},
      {"a controlled deployment is kept", "apps", "deployments", true,
       R"({"metadata":{"name":"d","namespace":"a","ownerReferences":[{"controller":true}]}})",
       R"({"metadata":{"name":"d","namespace":"a"}})"},
      {"root CA config map", "", "configmaps", true, R"({"metadata":{"name":"kube-root-ca.crt","namespace":"b"}})",
       "skip"},
      {"a name that merely begins like it", "", "configmaps", true,
       R"({"metadata":{"name":"kube-root-ca.crt2","namespace":"b"}})",
       R"({"metadata":{"name":"kube-root-ca.crt2","namespace":"b"}})"},
      {"server-kept metadata and status go", "apps", "deployments", true,
       R"({"metadata":{"name":"d","namespace":"a","uid":"u","resourceVersion":"1","creationTimestamp":"t",
           "generation":2,"managedFields":[],"deletionTimestamp":"t","deletionGracePeriodSeconds":3,"selfLink":"s",
           "finalizers":["f"],"labels":{"app":"x"},"annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}",
           "keep":"me"}},"status":{"ready":1},"spec":{"replicas":1}})",
       R"({"metadata":{"annotations":{"keep":"me"},"labels":{"app":"x"},"name":"d","namespace":"a"},"spec":{"replicas":1}})"},
      {"pod spec node fields", "", "pods", true,
       R"({"metadata":{"name":"p","namespace":"a"},"spec":{"nodeName":"n1","ephemeralContainers":[],"containers":[]}})",
       R"({"metadata":{"name":"p","namespace":"a"},"spec":{"containers":[]}})"},
      {"service with an address", "", "services", true,
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"clusterIP":"10.0.0.1","clusterIPs":["10.0.0.1"],
           "healthCheckNodePort":3,"ports":[]}})",
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"ports":[]}})"},
      {"headless service", "", "services", true,
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"clusterIP":"None","clusterIPs":["None"],"healthCheckNodePort":3}})",
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"clusterIP":"None","clusterIPs":["None"]}})"},
      {"token secret", "", "secrets", true,
       R"({"type":"kubernetes.io/service-account-token","data":{"token":"x"},"stringData":{},
           "metadata":{"name":"t","namespace":"a","annotations":{"kubernetes.io/service-account.uid":"u",
           "kubernetes.io/service-account.name":"sa"}}})",
       R"({"metadata":{"annotations":{"kubernetes.io/service-account.name":"sa"},"name":"t","namespace":"a"},
           "type":"kubernetes.io/service-account-token"})"},
      {"opaque secret keeps its data", "", "secrets", true,
       R"({"type":"Opaque","data":{"k":"dg=="},"metadata":{"name":"o","namespace":"a",
           "annotations":{"kubernetes.io/service-account.uid":"u"}}})",
       R"({"data":{"k":"dg=="},"metadata":{"annotations":{"kubernetes.io/service-account.uid":"u"},"name":"o",
           "namespace":"a"},"type":"Opaque"})"},
      {"service account secrets without text names", "", "serviceaccounts", true,
       R"({"metadata":{"name":"sa","namespace":"a"},"secrets":[{"name":"a"},{"name":1},{},{"name":"b","x":1}]})",
       R"({"metadata":{"name":"sa","namespace":"a"},"secrets":[{"name":"a"},{"name":"b","x":1}]})"},
      {"volume claim reference", "", "persistentvolumes", false,
       R"({"metadata":{"name":"pv"},"spec":{"claimRef":{"name":"c","uid":"u","resourceVersion":"1"}}})",
       R"({"metadata":{"name":"pv"},"spec":{"claimRef":{"name":"c"}}})"},
      {"volume claim annotations by prefix", "", "persistentvolumeclaims", true,
       R"({"metadata":{"name":"c","namespace":"a","annotations":{"pv.kubernetes.io/bind-completed":"yes",
           "volume.kubernetes.io/selected-node":"n","pv.kubernetes.io/":"p","pv.kubernetes.io":"short",
           "x.pv.kubernetes.io/y":"inner"}},"spec":{"volumeName":"pv1","resources":{}}})",
       R"({"metadata":{"annotations":{"pv.kubernetes.io":"short","x.pv.kubernetes.io/y":"inner"},"name":"c",
           "namespace":"a"},"spec":{"resources":{}}})"},
      {"resource rules are for the core group only", "example.com", "services", true,
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"clusterIP":"10.0.0.1"}})",
       R"({"metadata":{"name":"s","namespace":"a"},"spec":{"clusterIP":"10.0.0.1"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected(c.expected);
    // An opening brace tells a cleaned object from "skip" or an error text. Only the object may be
    // normalised; the other two are not JSON and are compared as they stand.
    EXPECT_EQ(run(c), expected.starts_with("{") ? normal(c.expected) : expected);
  }
}

// Two backups of an unchanged object must give equal bytes. The inputs differ in member order, at
// the top and inside data and metadata, and in the uid, which the cleaning removes.
TEST(ObjectCleanupTest, TheSameObjectCleansToTheSameBytesWhateverItsMemberOrder) {
  const Case first{
      "a", "", "configmaps", true, R"({"metadata":{"uid":"1","name":"c","namespace":"a"},"data":{"b":"2","a":"1"}})",
      ""};
  const Case second{
      "b", "", "configmaps", true, R"({"data":{"a":"1","b":"2"},"metadata":{"namespace":"a","name":"c","uid":"2"}})",
      ""};
  EXPECT_EQ(run(first), run(second));
  // Compared with literal bytes rather than through normal, so this also fixes the written form
  // itself: members sorted by name and no white space.
  EXPECT_EQ(run(first), R"({"data":{"a":"1","b":"2"},"metadata":{"name":"c","namespace":"a"}})");
}

}  // namespace
}  // namespace moor::kubernetes
