#pragma once

// Helpers shared by the Kubernetes tests (not part of the library).

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "moor-core/records/profile.h"
#include "moor-core/testing/kube_api_peer.h"
#include "moor-core/testing/require.h"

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
