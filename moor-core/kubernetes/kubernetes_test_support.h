#pragma once

// Helpers shared by the Kubernetes tests (not part of the library).

#include <filesystem>
#include <string>

#include "moor-core/records/profile.h"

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
