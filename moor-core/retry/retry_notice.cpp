/*
 * Keeps one retry-notice sink per thread and passes notices to it. A sink hears only retries
 * announced on the thread it was installed on; a scope installs one and restores the previous sink
 * when it ends.
 */
#include "moor-core/retry/retry_notice.h"

#include "moor-core/base/text_pair.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/texts/job_texts.h"

namespace moor {
namespace {

thread_local RetryNoticeSinkRef t_retry_sink;

}  // namespace

RetryNoticeSinkRef& retry_notice_slot() { return t_retry_sink; }

RetryNoticeSinkRef install_retry_notice_sink(RetryNoticeSink sink) {
  RetryNoticeSinkRef previous = std::move(t_retry_sink);
  // An empty function is stored as a null reference, so notify_retry needs only its null check
  // before calling.
  if (sink)
    t_retry_sink = std::make_shared<const RetryNoticeSink>(std::move(sink));
  else
    t_retry_sink.reset();
  return previous;
}

void install_retry_hook(RetryNoticeSinkRef sink) { t_retry_sink = std::move(sink); }

void notify_retry(std::string_view label, unsigned attempt) {
  // Keep our own reference: the sink may replace the thread's sink meanwhile.
  RetryNoticeSinkRef sink = t_retry_sink;
  if (sink) (*sink)(label, attempt);
}

RetryNoticeScope::RetryNoticeScope(RetryNoticeSink sink) : m_previous(install_retry_notice_sink(std::move(sink))) {}

// Each scope restores what it found, so nested scopes must end in reverse order, on the thread
// that created them.
RetryNoticeScope::~RetryNoticeScope() { install_retry_hook(std::move(m_previous)); }

std::string retry_notice_text(std::string_view label, unsigned attempt) {
  return format_text(texts::kRetryNotice, {{"label", std::string(label)},
                                           {"attempt", std::to_string(attempt)},
                                           std::to_string(kRetryAttempts)});
}

RetryNoticeSink log_retry_notice(RetryEventAppender append_retry_event) {
  // The appender moves into the returned sink, which can therefore outlive this call.
  return [append = std::move(append_retry_event)](std::string_view label, unsigned attempt) {
    if (append) append(retry_notice_text(label, attempt));
  };
}

}  // namespace moor
