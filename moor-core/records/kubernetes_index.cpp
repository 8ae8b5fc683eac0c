/*
 * Decides whether a decoded Kubernetes index may be used and, if so, hands back the parsed
 * identity that opens its object files. Cheap checks on format and record count run first, then
 * the paths, then the key, so the first broken rule picks the error.
 */
#include "moor-core/records/kubernetes_index.h"

#include <unordered_set>

#include "moor-core/base/text_pair.h"

namespace moor {

namespace {

// These messages are English only and shown as they are in both languages.
constexpr TextPair kInvalidIndex{"Invalid Kubernetes archive index", "Invalid Kubernetes archive index"};
constexpr TextPair kIndexTooLarge{"Kubernetes archive index size exceeded", "Kubernetes archive index size exceeded"};
constexpr TextPair kInvalidKey{"Invalid Kubernetes archive key", "Invalid Kubernetes archive key"};
constexpr TextPair kInvalidPath{"Invalid Kubernetes object path", "Invalid Kubernetes object path"};

constexpr std::string_view kObjectFolder = "kubernetes-objects/";
constexpr std::string_view kObjectSuffix = ".age";

bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Hyphens sit between the groups of 8, 4, 4, 4 and 12 digits, hence offsets 8, 13, 18 and 23.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_kubernetes_object_path(std::string_view file) {
  // At least 23 bytes leave room for the 19-byte folder and the 4-byte suffix, so the subtraction
  // below cannot wrap. A valid path has 19 + 36 + 4 = 59.
  if (file.size() <= 22 || !file.starts_with(kObjectFolder) || !file.ends_with(kObjectSuffix)) return false;
  std::string_view middle =
      file.substr(kObjectFolder.size(), file.size() - kObjectFolder.size() - kObjectSuffix.size());
  return is_canonical_uuid(middle);
}

Result<crypto::X25519Identity> check_kubernetes_index(const KubernetesIndex& index) {
  if (index.format != kKubernetesIndexFormat || index.objects.empty() ||
      index.objects.size() > kKubernetesMaxObjects) {
    return Error(kInvalidIndex);
  }
  // Holds views into the index's own strings, which stay unchanged during the loop; a failed
  // insert reveals a repeated path.
  std::unordered_set<std::string_view> files;
  for (const KubernetesIndexRecord& record : index.objects) {
    if (!is_kubernetes_object_path(record.file) || !files.insert(record.file).second) return Error(kInvalidPath);
  }
  auto identity = crypto::X25519Identity::parse(index.identity.view());
  if (!identity) return Error(kInvalidKey).set_reason(ErrorReason::WrongArchiveKey);
  return std::move(*identity);
}

Error kubernetes_index_too_large() { return Error(kIndexTooLarge); }

}  // namespace moor
