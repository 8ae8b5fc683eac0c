#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "moor-core/base/thread_name.h"
#include "quillmoor/app/task.h"

namespace quillmoor {
namespace {

// The count of live operation threads. Never destroyed: a thread that ends
// while the program is ending must still find it.
struct LiveWorkers {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;  // guarded by mutex
};
LiveWorkers& live_workers() {
  static LiveWorkers* workers = new LiveWorkers;  // NOLINT: leaked on purpose
  return *workers;
}

// Counts one operation thread for as long as it lives.
class WorkerCount {
 public:
  WorkerCount() {
    std::lock_guard lock(live_workers().mutex);
    ++live_workers().count;
  }
  ~WorkerCount() {
    LiveWorkers& workers = live_workers();
    std::lock_guard lock(workers.mutex);
    if (--workers.count == 0) workers.ended.notify_all();
  }
  WorkerCount(const WorkerCount&) = delete;
  WorkerCount& operator=(const WorkerCount&) = delete;
};

// The sending end of the one-shot channel: posts the worker's message once,
// or the stopped text when it is dropped without one.
class OneShotSender {
 public:
  OneShotSender(Poster<Message> post, std::function<Message(moor::Error)> failed, std::string stopped_text)
      : m_post(std::move(post)), m_failed(std::move(failed)), m_stopped_text(std::move(stopped_text)) {}
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() {
    if (m_sent) return;
    try {
      m_post(m_failed(moor::Error(m_stopped_text)));
    } catch (...) {
      // The window is gone or out of memory: nothing is left to tell.
    }
  }

  // The text posted when nothing was sent.
  void set_failure_text(std::string text) { m_stopped_text = std::move(text); }

  void send(Message message) {
    m_sent = true;
    m_post(std::move(message));
  }

 private:
  Poster<Message> m_post;
  std::function<Message(moor::Error)> m_failed;
  std::string m_stopped_text;
  bool m_sent = false;
};

}  // namespace

void start_background_operation(BackgroundOperation<Message> operation, Poster<Message> post) {
  // Shared with the closure so that a thread that never starts can still
  // answer with the system's text: the last reference posts.
  auto sender = std::make_shared<OneShotSender>(std::move(post), operation.failed, operation.stopped_text);
  try {
    // Counted before the thread starts, so the end of the program never
    // misses a thread that has not yet run.
    auto counted = std::make_shared<WorkerCount>();
    std::thread thread(
        [sender, counted, worker = std::move(operation.worker), language = operation.language]() mutable {
          moor::set_thread_name("quillmoor-operation");
          moor::UiLanguageScope scope(language);
          {
            // The worker and what it holds (the catalog among them) go before
            // the thread stops counting.
            std::function<Message()> work = std::move(worker);
            try {
              sender->send(work());
            } catch (...) {
              // No result: dropping the sender posts the stopped text.
            }
          }
          sender.reset();
          counted.reset();
        });
    thread.detach();
  } catch (const std::system_error& e) {
    sender->set_failure_text(e.code().message());
  }
}

std::size_t live_background_operations() {
  std::lock_guard lock(live_workers().mutex);
  return live_workers().count;
}

bool wait_for_background_operations(std::chrono::milliseconds bound) {
  LiveWorkers& workers = live_workers();
  std::unique_lock lock(workers.mutex);
  return workers.ended.wait_for(lock, bound, [&] { return workers.count == 0; });
}

}  // namespace quillmoor
