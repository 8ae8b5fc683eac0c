#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/crypto/age_x25519.h"

namespace moor {

// The format text of every Kubernetes archive index.
inline constexpr std::string_view kKubernetesIndexFormat = "quillmoor-kubernetes-v1";
// The largest plaintext of an index or of one object file that readers take.
inline constexpr std::size_t kKubernetesIndexMaxBytes = 134217728;
// The number of object files one index may list.
inline constexpr std::size_t kKubernetesMaxObjects = 99999;

// One object of a Kubernetes backup: the lower-case hexadecimal SHA-256 of
// the object's JSON text and the path of its encrypted file
// ("kubernetes-objects/<uuid>.age", relative to the staging folder).
struct KubernetesIndexRecord {
  std::string hash;
  std::string file;
};

// The index of a Kubernetes backup, the plaintext of "00-kubernetes-config.age".
// `identity` is the X25519 identity text that opens every object file; it is
// a secret and lives in a wiped buffer. Move-only.
struct KubernetesIndex {
  std::string format;
  SecretBuffer identity;
  std::vector<KubernetesIndexRecord> objects;
};

// The object file rule: longer than 22 bytes, "kubernetes-objects/" + a UUID
// in its 36-character lower-case hyphenated form + ".age".
[[nodiscard]] bool is_kubernetes_object_path(std::string_view file);

// The checks both readers of a decoded index make, in this order: the format
// (byte for byte) and 1 to 99,999 records ("Invalid Kubernetes archive
// index"); every `file` follows the object file rule and differs from every
// earlier one ("Invalid Kubernetes object path"); `identity` is an X25519
// identity text ("Invalid Kubernetes archive key", reason WrongArchiveKey). Returns that identity.
// The messages exist in English only. Any thread.
Result<crypto::X25519Identity> check_kubernetes_index(const KubernetesIndex& index);

// The error for a plaintext index or object larger than kKubernetesIndexMaxBytes.
[[nodiscard]] Error kubernetes_index_too_large();

}  // namespace moor
