/*
 * Probes a cluster with the local checks first and the two kubectl calls after them, so bad input
 * is refused before a process is started.
 */
#include "moor-core/kubernetes/connection_check.h"

#include "moor-core/cancel/cancel_token.h"

namespace moor::kubernetes {

Result<void> test_kubernetes_connection(const SourceConfig& source, std::string_view password,
                                        const KubectlTiming& timing) {
  TRY(check_kubernetes_password(password));
  const KubernetesSettings settings = TRY(check_kubernetes_settings(source));
  TRY(check_cancelled());
  TRY(kubectl_get_raw<ResourceList>(settings, "/api/v1", timing));
  TRY(check_cancelled());
  // limit=1 asks for a single item, so the reply stays small on a cluster with many Secrets.
  TRY(kubectl_get_raw<json::Value>(settings, "/api/v1/secrets?limit=1", timing));
  return ok();
}

}  // namespace moor::kubernetes
