#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "moor-core/base/mutex.h"

namespace moor::snapshot {

// What the hashing thread pools share (EntryHashers, DigestThreads): each
// worker has a queue of pieces, hashes every entry given to it in order, and
// sleeps on its own condition while its queue is empty. A Worker has
// `queue`, `queued_bytes`, `has_work` (CondVar), `idle` and `thread`, all
// used under the pool's mutex.

// The worker for an entry that starts now: the last one while its queue
// holds less than `run_bytes` (small entries go to one thread in runs, which
// it hashes without being woken for each); otherwise the one with the least
// queued, or a new one started with `start(worker)` while that one is busy
// and fewer than `max_workers` run.
template <class Worker, class Start>
Worker& next_entry_worker(std::deque<Worker>& workers, Worker*& last, std::size_t max_workers,
                          std::uint64_t run_bytes, const Start& start) {
  if (last != nullptr && last->queued_bytes < run_bytes) return *last;
  auto idlest = std::min_element(workers.begin(), workers.end(),
                                 [](const Worker& a, const Worker& b) { return a.queued_bytes < b.queued_bytes; });
  if (idlest == workers.end() || (idlest->queued_bytes > 0 && workers.size() < max_workers)) {
    Worker& worker = workers.emplace_back();
    start(worker);
    last = &worker;
  } else {
    last = &*idlest;
  }
  return *last;
}

// A worker's wait for its next piece, with `mutex` held: marked idle while
// it sleeps, so that it is woken only then. False once `stop` is set and
// nothing is left queued.
template <class Worker>
bool wait_for_piece(Worker& worker, Mutex& mutex, const bool& stop) REQUIRES(mutex) {
  if (worker.queue.empty() && !stop) {
    worker.idle = true;
    worker.has_work.wait(mutex, [&]() REQUIRES(mutex) { return stop || !worker.queue.empty(); });
    worker.idle = false;
  }
  return !worker.queue.empty();
}

}  // namespace moor::snapshot
