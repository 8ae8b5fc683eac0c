#include "moor-core/kubernetes/kubectl.h"

#include <future>
#include <thread>
#include <variant>

#include "moor-core/base/clock.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/pipes/pipe_drain.h"
#include "moor-core/platform/child_process.h"

namespace moor::kubernetes {
namespace {

Error labelled(std::string_view text, std::string_view label) {
  std::string message(text);
  message.append(label);
  return Error(std::move(message));
}

// The reader thread hands its result through a promise; the calling thread
// polls the future so that it can keep testing its token and the budget. A
// thread that is given up on is detached and ends when the pipe ends (the
// killed group no longer holds it).
class ReplyReader {
 public:
  explicit ReplyReader(platform::FileHandle pipe) {
    std::promise<Result<PipeOutput>> promise;
    m_future = promise.get_future();
    m_thread = std::thread([promise = std::move(promise), pipe = std::move(pipe)]() mutable {
      try {
        promise.set_value(drain_pipe_thread(std::move(pipe)));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
  }
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;
  ~ReplyReader() {
    if (m_thread.joinable()) m_thread.detach();
  }

  [[nodiscard]] bool finished(std::chrono::milliseconds wait) const {
    return m_future.wait_for(wait) == std::future_status::ready;
  }
  // Only once finished() said so.
  [[nodiscard]] Result<PipeOutput> take() {
    m_thread.join();
    try {
      return m_future.get();
    } catch (...) {
      return Error(std::string(kResponseReaderFailed));
    }
  }

 private:
  std::future<Result<PipeOutput>> m_future;
  std::thread m_thread;
};

// The cancel and budget tests made while the call waits.
Result<void> check_wait(MonotonicInstant start, const KubectlTiming& timing, std::string_view label) {
  TRY(check_cancelled());
  if (monotonic_now() - start >= timing.budget) return labelled(kApiTimeout, label);
  return ok();
}

template <class Form>
Result<Form> parse_reply(std::string_view reply);
template <>
Result<ResourceList> parse_reply<ResourceList>(std::string_view reply) {
  return decode_api_resource_list(reply);
}
template <>
Result<GroupList> parse_reply<GroupList>(std::string_view reply) {
  return decode_api_group_list(reply);
}
template <>
Result<json::Value> parse_reply<json::Value>(std::string_view reply) {
  return json::parse_value(reply);
}

}  // namespace

std::string_view request_label(std::string_view api_path) { return api_path.substr(0, api_path.find('?')); }

Result<SecretBuffer> kubectl_fetch(const KubernetesSettings& settings, std::string_view api_path,
                                   const KubectlTiming& timing) {
  const std::string_view label = request_label(api_path);
  platform::ChildSpec spec;
  spec.program = settings.kubectl;
  spec.args = {"--kubeconfig=" + settings.kubeconfig,
               "--context=" + settings.context,
               "--request-timeout=30s",
               "get",
               "--raw",
               std::string(api_path)};
  spec.stdin_mode = platform::ChildInput::Null;
  spec.stdout_mode = platform::ChildOutput::Pipe;
  spec.stderr_mode = platform::ChildOutput::Null;
  auto started = platform::ChildProcess::spawn(spec);
  if (!started) return Error(kCouldNotStartKubectl).set_cause(std::move(started).error());
  platform::ChildProcess child = std::move(started).value();
  ReplyReader reader(child.take_stdout());
  const MonotonicInstant start = monotonic_now();

  // Until the child ends; a failure here kills its group (dropping `child`
  // kills and reaps it).
  platform::ChildExit exit;
  for (;;) {
    TRY(check_wait(start, timing, label));
    const std::optional<platform::ChildExit> ended = TRY(child.try_wait());
    if (ended) {
      exit = *ended;
      (void)child.wait();
      break;
    }
    std::this_thread::sleep_for(timing.poll);
  }
  // Then until the reader has the whole output (a grandchild may still hold
  // the pipe open).
  while (!reader.finished(std::chrono::milliseconds(0))) {
    TRY(check_wait(start, timing, label));
    if (reader.finished(timing.poll)) break;
  }
  PipeOutput output = TRY(reader.take());
  if (std::holds_alternative<OutputOverLimit>(output)) return labelled(kResponseSizeExceeded, label);
  if (!exit.success()) return labelled(kApiRequestFailed, label);
  return std::move(std::get<CompleteOutput>(output).bytes);
}

template <class Form>
Result<Form> kubectl_get_raw(const KubernetesSettings& settings, std::string_view api_path,
                             const KubectlTiming& timing) {
  const SecretBuffer reply = TRY(kubectl_fetch(settings, api_path, timing));
  auto parsed = parse_reply<Form>(reply.view());
  if (!parsed) return labelled(kInvalidApiResponse, request_label(api_path));
  return parsed;
}

template Result<ResourceList> kubectl_get_raw<ResourceList>(const KubernetesSettings&, std::string_view,
                                                            const KubectlTiming&);
template Result<GroupList> kubectl_get_raw<GroupList>(const KubernetesSettings&, std::string_view,
                                                      const KubectlTiming&);
template Result<json::Value> kubectl_get_raw<json::Value>(const KubernetesSettings&, std::string_view,
                                                          const KubectlTiming&);

}  // namespace moor::kubernetes
