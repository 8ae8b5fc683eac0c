/*
 * Limits helper threads with one process-wide atomic count: taking a slot adds one, and releasing
 * or destroying it subtracts one.
 */
#include "moor-core/threads/auxiliary_thread_slot.h"

#include <atomic>

#include "moor-core/texts/job_texts.h"

namespace moor {
namespace {

std::atomic<int> g_running{0};

}  // namespace

void AuxiliaryThreadSlot::release() {
  // Already false after a release or a move, so no place is given back twice.
  if (!m_held) return;
  m_held = false;
  g_running.fetch_sub(1, std::memory_order_acq_rel);
}

Result<AuxiliaryThreadSlot> take_auxiliary_thread_slot() {
  int current = g_running.load(std::memory_order_acquire);
  // A failed exchange reloads `current`, so the limit is checked again: of two callers racing at
  // 3, one gets the fourth place and the other is refused.
  do {
    if (current >= kMaxAuxiliaryThreads) return Error(texts::kPreviousCredentialOrServerRequestsAreStillFinishing);
  } while (!g_running.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel));
  return AuxiliaryThreadSlot();
}

int running_auxiliary_threads() { return g_running.load(std::memory_order_acquire); }

}  // namespace moor
