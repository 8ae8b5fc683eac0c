#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "moor-core/base/thread_name.h"
#include "quillmoor/app/task.h"

namespace quillmoor {
namespace {

// The sending end of the one-shot channel: posts the worker's message once,
// or the stopped text when it is dropped without one.
class OneShotSender {
 public:
  OneShotSender(Poster<Message> post, std::function<Message(std::string)> failed, std::string stopped_text)
      : m_post(std::move(post)), m_failed(std::move(failed)), m_stopped_text(std::move(stopped_text)) {}
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() {
    if (m_sent) return;
    try {
      m_post(m_failed(m_stopped_text));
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
  std::function<Message(std::string)> m_failed;
  std::string m_stopped_text;
  bool m_sent = false;
};

}  // namespace

void start_background_operation(BackgroundOperation<Message> operation, Poster<Message> post) {
  // Shared with the closure so that a thread that never starts can still
  // answer with the system's text: the last reference posts.
  auto sender = std::make_shared<OneShotSender>(std::move(post), operation.failed, operation.stopped_text);
  try {
    std::thread thread([sender, worker = std::move(operation.worker), language = operation.language] {
      moor::set_thread_name("quillmoor-operation");
      moor::UiLanguageScope scope(language);
      try {
        sender->send(worker());
      } catch (...) {
        // No result: dropping the sender posts the stopped text.
      }
    });
    thread.detach();
  } catch (const std::system_error& e) {
    sender->set_failure_text(e.code().message());
  }
}

}  // namespace quillmoor
