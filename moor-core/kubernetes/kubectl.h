#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/value.h"
#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/pipes/pipe_drain.h"
#include "moor-core/records/kubernetes_records.h"

namespace moor::kubernetes {

// The longest reply taken from kubectl: 128 MiB.
inline constexpr std::size_t kMaxReplyBytes = 134217728;
static_assert(kMaxReplyBytes == kPipeOutputLimit);

// How long one kubectl call may take in all, and how often it looks at the
// child and at the cancel token while it waits. Tests shorten the budget.
struct KubectlTiming {
  std::chrono::milliseconds budget{60000};
  std::chrono::milliseconds poll{30};
};

// The label of an API path in messages: the path up to its first "?", so a
// continue token or other query never shows.
[[nodiscard]] std::string_view request_label(std::string_view api_path);

// Runs `kubectl --kubeconfig=K --context=C --request-timeout=30s get --raw
// PATH` (one argument each, no shell; standard input and standard error on
// the null device; environment and working folder inherited) and returns its
// standard output, at most 128 MiB, in a wiped buffer. The output is read on
// a reader thread of its own while this thread tests its cancel token and
// the budget every `poll`. Failures, in this order of checks: "Не удалось
// запустить kubectl / Could not start kubectl" (cause: the system error);
// the cancellation error; "Kubernetes API timeout: " + label (budget spent
// before the child ended and its output was read); the waitpid error;
// "Kubernetes response reader failed"; the pipe's read error; "Kubernetes
// response size limit exceeded: " + label (tested before the exit status);
// "Kubernetes API request failed: " + label (any exit but status 0, a death
// by signal included). On every failure while the child runs its process
// group is killed and reaped; the reader thread is left to end on its own.
// Blocks the calling thread (the job's or the connection test's).
[[nodiscard]] Result<SecretBuffer> kubectl_fetch(const KubernetesSettings& settings, std::string_view api_path,
                                                 const KubectlTiming& timing = {});

// kubectl_fetch, then the reply parsed into the requested form: ResourceList
// or GroupList (the discovery records), or json::Value (a free value whose
// objects keep their members in byte order of keys). A reply that does not
// parse is "Invalid Kubernetes API response: " + label (the parser's words
// are dropped). The reply bytes are wiped in every case.
template <class Form>
[[nodiscard]] Result<Form> kubectl_get_raw(const KubernetesSettings& settings, std::string_view api_path,
                                           const KubectlTiming& timing = {});

extern template Result<ResourceList> kubectl_get_raw<ResourceList>(const KubernetesSettings&, std::string_view,
                                                                   const KubectlTiming&);
extern template Result<GroupList> kubectl_get_raw<GroupList>(const KubernetesSettings&, std::string_view,
                                                             const KubectlTiming&);
extern template Result<json::Value> kubectl_get_raw<json::Value>(const KubernetesSettings&, std::string_view,
                                                                 const KubectlTiming&);

}  // namespace moor::kubernetes
