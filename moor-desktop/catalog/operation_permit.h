#pragma once

#include <atomic>
#include <memory>
#include <optional>

namespace moor::desktop {

// A semaphore with one permit, tried without waiting: it admits one backup,
// verify/restore, deletion or archive-folder change at a time. A taken
// permit (Held) is given back when dropped and may outlive the semaphore's
// owner. Any thread.
class OperationPermit {
 public:
  class Held {
   public:
    Held(Held&&) noexcept = default;
    Held& operator=(Held&&) noexcept = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      if (m_taken) m_taken->store(false);
    }

   private:
    friend class OperationPermit;
    explicit Held(std::shared_ptr<std::atomic<bool>> taken) : m_taken(std::move(taken)) {}
    std::shared_ptr<std::atomic<bool>> m_taken;
  };

  // The permit, or nothing when it is held elsewhere.
  [[nodiscard]] std::optional<Held> try_take() {
    bool expected = false;
    if (!m_taken->compare_exchange_strong(expected, true)) return std::nullopt;
    return Held(m_taken);
  }
  [[nodiscard]] bool is_taken() const { return m_taken->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> m_taken = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace moor::desktop
