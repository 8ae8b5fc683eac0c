#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/temp_dir.h"
#include "quillmoor/app/app_state.h"
#include "quillmoor/app/update.h"

namespace quillmoor::testing {

// Drives the window's loop by hand, without a window: runs the operations
// of a task on their real threads and hands their posted messages back.
class AppLoop {
 public:
  // Boots on the data folder; the first task is kept in `pending`.
  explicit AppLoop(const std::filesystem::path& data_dir, RelaunchArguments relaunch = {},
                   TrayFactory tray = nullptr) {
    BootSettings settings;
    settings.data_dir = data_dir;
    settings.relaunch = std::move(relaunch);
    settings.credential_store = credential_store;
    auto [state, first] = new_app_state(settings, std::move(tray));
    m_state = std::move(state);
    pending = std::move(first);
  }

  // Operation threads post into this loop: none may outlive it.
  ~AppLoop() { EXPECT_TRUE(wait_for_background_operations(std::chrono::seconds(60))) << "an operation thread hangs"; }
  AppLoop(const AppLoop&) = delete;
  AppLoop& operator=(const AppLoop&) = delete;

  AppState& state() { return *m_state; }

  // Starts the operations of `pending` and forgets its other commands.
  void start_pending() {
    for (Command& c : pending.commands)
      if (auto* op = std::get_if<command::RunOperation>(&c)) {
        ++m_in_flight;
        start_background_operation(std::move(op->operation), [this](Message m) { post(std::move(m)); });
      }
    pending = {};
  }

  // The next posted message; fails the test after 20 s.
  Message next_message() {
    std::unique_lock lock(m_mutex);
    if (!m_ready.wait_for(lock, std::chrono::seconds(20), [&] { return !m_queue.empty(); })) {
      ADD_FAILURE() << "no message arrived";
      return msg::Tick{};
    }
    Message m = std::move(m_queue.front());
    m_queue.pop_front();
    if (m_in_flight > 0) --m_in_flight;
    return m;
  }

  // Handles a message; its task becomes `pending`.
  void dispatch(Message m) { pending = update_in_language(*m_state, std::move(m)); }

  // Starts the pending operations, waits for one message and handles it.
  Message step() {
    start_pending();
    Message m = next_message();
    Message copy = m;
    dispatch(std::move(m));
    return copy;
  }

  // Steps until nothing is pending and no started operation is still to
  // answer (catalog open, recovery and refresh done).
  void run_until_idle() {
    for (int i = 0; i < 20 && (pending.has<command::RunOperation>() || m_in_flight > 0); ++i) step();
  }

  Task pending;
  // The projects' secrets of this loop's backup jobs.
  std::shared_ptr<moor::platform::fake::MemoryCredentialStore> credential_store =
      std::make_shared<moor::platform::fake::MemoryCredentialStore>();

 private:
  void post(Message m) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(m));
    m_ready.notify_one();
  }

  std::unique_ptr<AppState> m_state;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<Message> m_queue;
  int m_in_flight = 0;  // operations started and not yet answered; main thread
};

}  // namespace quillmoor::testing
