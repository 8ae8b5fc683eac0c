#pragma once

#include "moor-core/base/result.h"

namespace moor {

// At most this many credential and server threads (backup preparations and
// the openings of remote browsing sessions) run at once, process-wide.
inline constexpr int kMaxAuxiliaryThreads = 4;

// One place in that count, held by the thread it was taken for and given
// back when dropped (or by release()). Move-only.
class AuxiliaryThreadSlot {
 public:
  AuxiliaryThreadSlot(AuxiliaryThreadSlot&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
  AuxiliaryThreadSlot& operator=(AuxiliaryThreadSlot&&) = delete;
  AuxiliaryThreadSlot(const AuxiliaryThreadSlot&) = delete;
  AuxiliaryThreadSlot& operator=(const AuxiliaryThreadSlot&) = delete;
  ~AuxiliaryThreadSlot() { release(); }

  // Gives the place back now (an atomic decrement); later calls do nothing.
  void release();

 private:
  friend Result<AuxiliaryThreadSlot> take_auxiliary_thread_slot();
  AuxiliaryThreadSlot() = default;
  bool m_held = true;
};

// Takes a place with one compare-and-swap: fails with "Previous credential or
// server requests are still finishing. Try again later." (thread's language)
// while kMaxAuxiliaryThreads places are taken. Any thread.
[[nodiscard]] Result<AuxiliaryThreadSlot> take_auxiliary_thread_slot();

// The number of places taken now (for tests and diagnostics).
[[nodiscard]] int running_auxiliary_threads();

}  // namespace moor
