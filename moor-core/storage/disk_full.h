#pragma once

#include <string>

#include "moor-core/base/error.h"

namespace moor::storage {

// True when the error or any of its causes has reason DiskFull: the system's
// "disk full" or "quota exceeded" (ENOSPC, EDQUOT), or job_error's
// replacement for them.
[[nodiscard]] bool is_disk_full(const Error& error);

// A failed job's error as the user meets it: when is_disk_full holds, the
// fixed disk-full error (the error's kind, reason DiskFull, the text in the
// thread's language, no causes); else the error itself. Any thread.
[[nodiscard]] Error job_error(const Error& error);

// The text of job_error: the fixed disk-full text when is_disk_full holds,
// else the error's text followed by its causes ("text: cause: cause"). For
// the places that keep the text itself (a job row, a log line). Any thread.
[[nodiscard]] std::string describe_job_error(const Error& error);

}  // namespace moor::storage
