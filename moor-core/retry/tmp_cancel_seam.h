#pragma once
// TEMPORARY stand-in until the cancel module lands; removed on rebase.
#include <chrono>
#include <thread>
#include "moor-core/base/result.h"
namespace moor {
inline bool& tmp_cancelled_flag() { thread_local bool f = false; return f; }
inline bool current_token_is_cancelled() { return tmp_cancelled_flag(); }
inline Result<void> check_cancelled() {
  if (current_token_is_cancelled()) return Error::cancelled();
  return ok();
}
inline Result<void> sleep_cancellable(std::chrono::nanoseconds d) {
  std::this_thread::sleep_for(d);
  return check_cancelled();
}
}  // namespace moor
