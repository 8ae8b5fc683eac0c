/*
 * Adapts the Kubernetes file-list check and object restore to the snapshot reader's ArchiveChecks
 * interface, so that the reader can run them without knowing this kind of archive.
 */
#include "moor-core/kubernetes/kubernetes_archive_checks.h"

#include "moor-core/kubernetes/archive_checks.h"
#include "moor-core/kubernetes/kubernetes_restore.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::kubernetes {
namespace {

class KubernetesArchiveChecks final : public snapshot::ArchiveChecks {
 public:
  Result<void> check_files(std::span<const FileRecord> files) const override {
    return check_kubernetes_archive_files(files);
  }

  Result<void> after_restore(const std::filesystem::path& staging, const SecretBuffer* password) const override {
    // The object files are encrypted with the archive's password.
    if (password == nullptr) return Error(texts::kThisLegacyEncryptedArchiveRequiresPassword);
    return restore_kubernetes_objects(staging, password->view());
  }
};

}  // namespace

const snapshot::ArchiveChecks& kubernetes_archive_checks() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
  // callers may hold the reference.
  static const KubernetesArchiveChecks checks;
  return checks;
}

}  // namespace moor::kubernetes
