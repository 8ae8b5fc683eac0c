#pragma once

#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/kubernetes/kubectl.h"
#include "moor-core/records/profile.h"

namespace moor::kubernetes {

// Tests a "kubernetes" project before use: the copy password's rule, the
// settings, then two read-only calls through kubectl: "/api/v1" as a
// ResourceList and "/api/v1/secrets?limit=1" as any JSON value (the identity
// must be allowed to read Secrets, which every backup needs). Nothing of the
// replies is kept. Failures: the step's own error unchanged (the bilingual
// password, settings and start texts, the English kubectl texts with the
// label, the cancellation error, tested before each call). Blocks the
// calling thread (a background operation's) up to 60 s per call.
[[nodiscard]] Result<void> test_kubernetes_connection(const SourceConfig& source, std::string_view password,
                                                      const KubectlTiming& timing = {});

}  // namespace moor::kubernetes
