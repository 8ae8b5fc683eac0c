#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace moor {

// Receives one retry notice: the operation's label (a user text in the
// thread's interface language) and the number of the attempt about to start
// (2 or 3). It returns nothing and cannot fail the retry.
using RetryNoticeSink = std::function<void(std::string_view label, unsigned attempt)>;
// The slot holds the sink by shared reference so that a sink may replace the
// thread's sink while it runs; the reference never leaves the thread.
using RetryNoticeSinkRef = std::shared_ptr<const RetryNoticeSink>;

// The calling thread's sink slot; empty when the thread starts, dropped when
// it ends. Thread-local: no other thread ever sees it.
[[nodiscard]] RetryNoticeSinkRef& retry_notice_slot();

// Makes `sink` the thread's sink (an empty function clears the slot) and
// returns the previous one, which the installer puts back with
// install_retry_hook when its work ends.
RetryNoticeSinkRef install_retry_notice_sink(RetryNoticeSink sink);
// Puts `sink` (possibly none) into the slot and drops the one that was there.
void install_retry_hook(RetryNoticeSinkRef sink);

// Calls the thread's sink with (label, attempt) when one is installed;
// nothing otherwise. The slot is not held during the call.
void notify_retry(std::string_view label, unsigned attempt);

// Installs a sink for a piece of work and puts the previous one back on
// every way out (return, error, unwinding). Same thread only.
class RetryNoticeScope {
 public:
  explicit RetryNoticeScope(RetryNoticeSink sink);
  ~RetryNoticeScope();
  RetryNoticeScope(const RetryNoticeScope&) = delete;
  RetryNoticeScope& operator=(const RetryNoticeScope&) = delete;

 private:
  RetryNoticeSinkRef m_previous;
};

// "{label} · retry {attempt}/3" / "{label}: повторная попытка {attempt}/3", by
// the calling thread's interface language.
[[nodiscard]] std::string retry_notice_text(std::string_view label, unsigned attempt);

// Appends the job-level "retry" event with the given message to the job's log
// (the backup service's append_job_event, bound to the running job's log).
using RetryEventAppender = std::function<void(std::string message)>;

// The job runner's sink: every notice becomes a job event "retry" whose
// message is retry_notice_text. The job runner installs it for the whole job.
[[nodiscard]] RetryNoticeSink log_retry_notice(RetryEventAppender append_retry_event);

}  // namespace moor
