#pragma once

#include <string>

#include "moor-core/base/error.h"

namespace moor::storage {

// True when the error or any of its causes is the system's "disk full" or
// "quota exceeded" (ENOSPC, EDQUOT).
[[nodiscard]] bool is_disk_full(const Error& error);

// The text a user sees for a failed job: the fixed disk-full text (in the
// thread's language) when is_disk_full holds, else the error's text followed
// by its causes ("text: cause: cause"). Any thread.
[[nodiscard]] std::string describe_job_error(const Error& error);

}  // namespace moor::storage
