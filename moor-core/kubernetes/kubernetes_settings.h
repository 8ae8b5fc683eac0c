#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/profile.h"
#include "moor-core/snapshot/archive_reader.h"

namespace moor::kubernetes {

// The fewest characters (Unicode code points) of a Kubernetes copy password.
inline constexpr std::size_t kMinPasswordChars = snapshot::kMinArchivePasswordChars;

// The checked connection settings of a "kubernetes" project, copied out of
// its SourceConfig: the kubeconfig path (`root`), the context name
// (`username`, untrimmed) and the kubectl program (`host`, or the default
// lookup: a path, or the bare name "kubectl" for the search path).
struct KubernetesSettings {
  std::string kubeconfig;
  std::string context;
  std::string kubectl;
};

// Checks, in this order, stopping at the first rule that fails: the
// kubeconfig is an absolute path to an existing non-folder ("… Select an
// absolute kubeconfig path"); the context is not blank once Unicode white
// space is trimmed and holds no control character ("… Enter a Kubernetes
// context"); a given kubectl path is absolute and names an existing
// non-folder ("… Select an absolute kubectl path"), an empty one takes the
// default lookup (never fails). The texts hold Russian and English joined by
// " / " and read the same in either language. Examines the file system and
// changes nothing; any thread.
[[nodiscard]] Result<KubernetesSettings> check_kubernetes_settings(const SourceConfig& source);

// The same check for the editor and the project save: only the error.
[[nodiscard]] Result<void> validate_kubernetes_settings(const SourceConfig& source);

// The default kubectl when none is given: the first candidate that names an
// existing non-folder, else the bare name "kubectl". The program uses
// kDefaultKubectlCandidates; tests pass their own.
inline constexpr std::string_view kDefaultKubectlCandidates[] = {"/opt/homebrew/bin/kubectl",
                                                                 "/usr/local/bin/kubectl"};
[[nodiscard]] std::string default_kubectl(std::span<const std::string_view> candidates = kDefaultKubectlCandidates);

// True when the password has at least 12 characters (code points, not bytes).
[[nodiscard]] bool is_archive_password_long_enough(std::string_view password);

// The password of a Kubernetes copy: a wiped copy when it has at least 12
// characters, else "Пароль копии Kubernetes должен содержать не менее 12
// символов / Use at least 12 characters". Any thread.
[[nodiscard]] Result<SecretBuffer> check_kubernetes_password(std::string_view password);

}  // namespace moor::kubernetes
