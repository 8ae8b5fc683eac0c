#pragma once

// The job-level progress of a running job (the phase shown on the task view,
// with a count or an amount), as opposed to the per-transfer events of
// transfer_handle.h. The backup service owns the sink of a job and keeps the
// latest update where the window reads it; engine steps only report into it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace moor {

struct JobProgressUpdate {
  std::uint64_t value = 0;
  std::optional<std::uint64_t> total;
  std::string phase;            // in the reporting thread's language
  std::string unit;             // "" when the value has no unit
  bool amounts_in_mib = false;  // value and total are amounts in MiB
};

// A running job's progress sink, shared by reference for the whole job; its
// owner (the job runner) keeps it alive while any step may report. report()
// may be called from the job's thread only, never fails and never blocks for
// long; what goes wrong inside it is its own affair.
class JobProgressSink {
 public:
  virtual ~JobProgressSink() = default;
  virtual void report(const JobProgressUpdate& update) noexcept = 0;
};

// Builds an update and hands it to the sink. Callers without a total pass
// none; only callers whose value and total are MiB amounts set amounts_in_mib.
void report_job_progress(JobProgressSink& sink, std::uint64_t value, std::optional<std::uint64_t> total,
                         std::string_view phase, std::string_view unit, bool amounts_in_mib = false);

}  // namespace moor
