#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "moor-core/base/result.h"
#include "moor-core/base/thread_name.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/threads/auxiliary_thread_slot.h"
#include "moor-core/threads/reply_channel.h"

namespace moor::desktop {

// The preparation the thread runs, called once with the interface language.
// It is dropped on the preparation thread, with everything it holds, after
// its result has been sent.
template <class Prepared>
using PrepareBackup = std::function<Result<Prepared>(UiLanguage)>;

// How long the starter waits for the preparation, and in what slices.
inline constexpr std::chrono::seconds kPreflightWaitLimit{30};
inline constexpr std::chrono::milliseconds kPreflightWaitSlice{25};

// Thread body of the backup preparation: enters `token`'s scope when one is
// given, runs `prepare` with `language`, sends its result (success or error)
// on `reply` (a receiver that is gone makes the result be dropped, secrets
// included, without a report), leaves the scope, gives the slot back, and
// drops the token and the preparation with what it holds. An exception from
// `prepare` is sent as an error. Never throws.
template <class Prepared>
void run_preflight_thread(ReplySender<Result<Prepared>> reply, PrepareBackup<Prepared> prepare, CancelTokenPtr token,
                          UiLanguage language, AuxiliaryThreadSlot slot) {
  {
    std::optional<CancelScope> scope;
    if (token) scope.emplace(token);
    Result<Prepared> result = [&]() -> Result<Prepared> {
      try {
        return prepare(language);
      } catch (const std::exception& e) {
        return Error(ErrorKind::Other, e.what());
      } catch (...) {
        return Error(ErrorKind::Other, "backup preparation failed");
      }
    }();
    (void)reply.send(std::move(result));
  }
  slot.release();
  token.reset();
  prepare = nullptr;
}

// Starts the preparation on a detached thread named quillmoor-backup-preflight
// and returns the receiving end of its reply. Takes a place among the
// auxiliary threads first: with four running, fails at once with the text of
// a preparation that did not come back in time ("Backup preparation timed
// out. Check the drive and the system credential store.") and starts
// nothing. Failure to start the thread: the system error (the place is given
// back). Any thread.
template <class Prepared>
[[nodiscard]] Result<ReplyReceiver<Result<Prepared>>> start_backup_preflight(PrepareBackup<Prepared> prepare,
                                                                             CancelTokenPtr token,
                                                                             UiLanguage language) {
  Result<AuxiliaryThreadSlot> place = take_auxiliary_thread_slot();
  // To the user, four preparations still running are one that does not come
  // back in time.
  if (!place) return Error(texts::kBackupPreparationTimedOutCheckDriveAndSystem);
  AuxiliaryThreadSlot slot = std::move(*place);
  auto [sender, receiver] = make_reply_channel<Result<Prepared>>();
  try {
    std::thread([sender = std::move(sender), prepare = std::move(prepare), token = std::move(token), language,
                 slot = std::move(slot)]() mutable {
      set_thread_name("quillmoor-backup-preflight");
      run_preflight_thread<Prepared>(std::move(sender), std::move(prepare), std::move(token), language,
                                     std::move(slot));
    }).detach();
  } catch (const std::system_error& e) {
    return Error::from_errno(e.code().value());
  }
  return std::move(receiver);
}

// The starter's wait: at most `limit`, in slices of `slice`, testing `token`
// between them. Returns the preparation's result; Error::cancelled() when
// the token is cancelled; "Backup preparation timed out. Check the drive and
// the system credential store." (thread's language) when the time is up. The
// receiver is consumed: a late result is dropped by the thread.
template <class Prepared>
[[nodiscard]] Result<Prepared> await_backup_preflight(ReplyReceiver<Result<Prepared>> receiver,
                                                      const CancelTokenPtr& token,
                                                      std::chrono::milliseconds limit = kPreflightWaitLimit,
                                                      std::chrono::milliseconds slice = kPreflightWaitSlice) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (token && token->is_cancelled()) return Error::cancelled();
    if (std::optional<Result<Prepared>> got = receiver.wait_for(slice)) return std::move(*got);
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error(texts::kBackupPreparationTimedOutCheckDriveAndSystem);
    }
  }
}

}  // namespace moor::desktop
