#pragma once

// Helpers shared by the Kubernetes tests (not part of the library).

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "moor-core/records/profile.h"
#include "moor-core/testing/kube_api_peer.h"
#include "moor-core/testing/sshd_peer.h"

// Sets `var` (an optional path) to the test kubectl; without one the test
// fails in CI and is skipped elsewhere.
#define MOOR_REQUIRE_KUBECTL(var)                                                                      \
  do {                                                                                                 \
    (var) = moor::testing::test_kubectl();                                                             \
    if (!(var)) {                                                                                      \
      if (moor::testing::in_ci()) FAIL() << "kubectl is not unpacked (scripts/install-test-tools.sh)"; \
      GTEST_SKIP() << "kubectl is not unpacked (scripts/install-test-tools.sh)";                       \
    }                                                                                                  \
  } while (false)

namespace moor::kubernetes::testing_support {

inline SourceConfig kube_source(std::string kubeconfig, std::string context, std::string kubectl = {}) {
  SourceConfig source;
  source.kind = SourceKind::Kubernetes;
  source.root = std::move(kubeconfig);
  source.username = std::move(context);
  source.host = std::move(kubectl);
  return source;
}

}  // namespace moor::kubernetes::testing_support
