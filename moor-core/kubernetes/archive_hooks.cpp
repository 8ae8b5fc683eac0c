/*
 * Forwards two moor::snapshot functions to their moor::kubernetes namesakes and returns the
 * results unchanged.
 */
#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/kubernetes_restore.h"
#include "moor-core/snapshot/archive_source_checks.h"

// The archive reader's calls into the Kubernetes checks.
namespace moor::snapshot {

Result<void> check_kubernetes_archive_files(std::span<const FileRecord> files) {
  // The kubernetes:: qualifier is needed: the bare name would find this function and recurse.
  return kubernetes::check_kubernetes_archive_files(files);
}

Result<void> restore_kubernetes_objects(const std::filesystem::path& staging, const SecretBuffer& password) {
  return kubernetes::restore_kubernetes_objects(staging, password.view());
}

}  // namespace moor::snapshot
