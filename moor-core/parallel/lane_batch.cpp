#include "moor-core/parallel/lane_batch.h"

#include <exception>
#include <optional>
#include <thread>

#include "moor-core/base/mutex.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/block_on.h"
#include "moor-core/retry/retry_notice.h"
#include "moor-core/transfer/transfer_event_sink.h"

namespace moor {
namespace {

// The same text in both interface languages.
constexpr std::string_view kTooFewLanes = "Each concurrent file requires its own transfer lane";
constexpr TextPair kLaneNotStarted{"Не удалось запустить поток передачи: {}", "Could not start a transfer lane: {}"};
constexpr TextPair kLaneAbnormalEnd{"Поток передачи завершился аварийно", "A transfer lane ended abnormally"};

// The error of the first worker that failed while the batch was active.
// Offering an error and cancelling the batch happen under one lock, so of
// two workers failing at once exactly the first one's error is kept, and the
// errors that follow from the cancellation are dropped.
class FirstErrorSlot {
 public:
  void offer(Error error, CancelToken& batch_token) {
    MutexLock lock(m_mutex);
    if (batch_token.is_cancelled()) return;
    m_error = std::move(error);
    batch_token.request_cancel();
  }
  std::optional<Error> take() {
    MutexLock lock(m_mutex);
    return std::move(m_error);
  }

 private:
  Mutex m_mutex;
  std::optional<Error> m_error GUARDED_BY(m_mutex);
};

// What worker i is handed; everything it points to lives on the batch
// thread's stack until every worker has been joined.
struct WorkerShare {
  std::size_t index = 0;
  LaneStreamWriter writer;
  CancelTokenPtr batch_token;
  LaneMessageChannel* messages = nullptr;
  FirstErrorSlot* first_error = nullptr;
  const LaneDownload* download = nullptr;
  UiLanguage language = kUiRussian;
};

Error abnormal_end(const std::exception_ptr& exception) {
  return error_from_exception(exception).context(kLaneAbnormalEnd);
}

// The body of worker i's thread. Nothing escapes it: every failure becomes
// the worker's outcome.
void run_lane_worker(WorkerShare& share) noexcept {
  UiLanguageScope language(share.language);
  CancelScope scope(share.batch_token);
  LaneMessageChannel& messages = *share.messages;
  try {
    // The job's sinks belong to the batch thread: relay instead. A relay that
    // cannot queue loses the message; it never fails the transfer.
    TransferSinkScope events([&messages](const Event& event) {
      try {
        messages.send(event);
      } catch (...) {
      }
    });
    RetryNoticeScope notices([&messages](std::string_view label, unsigned attempt) {
      try {
        messages.send(LaneRetry{std::string(label), attempt});
      } catch (...) {
      }
    });
    // Declared last: the reader learns of the end before the sinks go.
    LaneStreamWriter writer = std::move(share.writer);
    Result<void> outcome =
        share.batch_token->is_cancelled() ? Result<void>(Error::cancelled()) : (*share.download)(share.index, writer);
    if (!outcome) share.first_error->offer(std::move(outcome).error(), *share.batch_token);
  } catch (...) {
    share.first_error->offer(abnormal_end(std::current_exception()), *share.batch_token);
  }
}

}  // namespace

Result<void> run_lane_batch(std::size_t lane_count, std::size_t file_count, const LaneDownload& download,
                            const LaneAppend& append) {
  if (lane_count < file_count) return Error(std::string(kTooFewLanes));

  CancelTokenPtr batch_token = new_child_token();
  FirstErrorSlot first_error;
  LaneMessageChannel messages;
  std::vector<LaneStreamReader> readers;
  std::vector<std::thread> workers;
  Result<void> batch_result = ok();
  try {
    readers.reserve(file_count);
    workers.reserve(file_count);
    const UiLanguage language = current_ui_language();
    for (std::size_t i = 0; i < file_count; ++i) {
      auto [writer, reader] = make_remote_file_stream(&messages, batch_token.get());
      readers.push_back(std::move(reader));
      WorkerShare share{i, std::move(writer), batch_token, &messages, &first_error, &download, language};
      workers.emplace_back([share = std::move(share)]() mutable { run_lane_worker(share); });
    }
  } catch (const std::exception& e) {
    batch_result = Error::format(ErrorKind::Other, kLaneNotStarted, {e.what()});
  }

  if (batch_result) {
    try {
      for (std::size_t i = 0; i < file_count; ++i) {
        Result<void> appended = append(i, readers[i]);
        // A refused stream cancels the batch before its reader closes: the
        // worker then meets a cancelled batch, and its "stopped reading"
        // cannot pass for the first error ahead of the refusal itself.
        if (!appended) batch_token->request_cancel();
        readers[i].close();
        if (!appended) {
          batch_result = std::move(appended).error();
          break;
        }
      }
    } catch (...) {
      batch_result = error_from_exception(std::current_exception());
    }
  }
  if (!batch_result) batch_token->request_cancel();

  // No worker may stay blocked on a stream nobody reads: close every reading
  // end before waiting for the workers.
  for (LaneStreamReader& reader : readers) reader.close();
  for (std::thread& worker : workers) worker.join();
  relay_lane_messages(messages);
  messages.close_receiver();

  if (current_token_is_cancelled()) return Error::cancelled();
  if (std::optional<Error> error = first_error.take()) return std::move(*error);
  return batch_result;
}

}  // namespace moor
